// Where a status build learns what it reads of the machine: the addresses, the firewall, the
// address health, the pinned address, the served folder's files, the room on the drives and the
// size of the log. Tests pass their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/firewall.hpp"
#include "network/hooks.hpp"
#include "network/lan_address.hpp"
#include "pinning/address_health.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/held_folder.hpp"

namespace qms {

// More than the largest folder a clinic's TVs are known to browse (about 2,200 files).
inline constexpr std::size_t kMaxFilesOpenedForStatus = 4096;

struct StatusSources {
    std::function<std::vector<InterfaceIP>()> privateIPv4s;
    std::function<Result<std::string>()> lanIPv4;
    // What the firewall says of the port: its own answer where it can be had, else the rule
    // query's (askFirewall); an error where neither can be asked.
    std::function<Result<FirewallFinding>(std::int64_t port)> firewall;
    std::function<AddressHealth(std::string_view stateDir)> addressHealth;
    // The pinned address recorded in the state folder, as text; "" when there is none.
    std::function<std::string(std::string_view stateDir)> pinnedAddress = recordedPinnedAddress;
    // The entries of the folder held.
    std::function<Result<std::vector<FolderEntry>>(const HeldFolder& folder)> listFolder = listHeldFolder;
    // Opens a listed file as a request would (through the folder held) and lets it go again: why
    // it would not be served, or nothing.
    std::function<Status(const HeldFolder& folder, std::string_view name)> openToServe = openHeldFile;

    // The room on the drive of a folder, and the size of the log's files in its folder (none when
    // the folder or one of the files could not be read).
    std::function<Result<DiskSpace>(std::string_view path)> diskSpace = qms::diskSpace;
    std::function<std::optional<std::uint64_t>(std::string_view logDir)> logSize = logFilesSize;
    // How many files one build opens (openToServe) at most: anyone who may add files to the folder
    // may add a hundred thousand, and any LAN client may ask for the page again and again. Past it
    // the files are listed unopened; each request still opens, and refuses, its file itself.
    std::size_t openLimit = kMaxFilesOpenedForStatus;

    static std::string recordedPinnedAddress(std::string_view stateDir);
    static std::optional<std::uint64_t> logFilesSize(std::string_view logDir);
    static Result<std::vector<FolderEntry>> listHeldFolder(const HeldFolder& folder);
    static Status openHeldFile(const HeldFolder& folder, std::string_view name);
};

// This machine's addresses, with the firewall and the address health learnt through `network`.
[[nodiscard]] StatusSources systemStatusSources(const NetworkHooks& network);
// Sources that touch no network: no addresses, no LAN address, the firewall unknown, the address
// health not looked at; the pinned record, the folder, the drives and the log are still read.
[[nodiscard]] StatusSources offlineStatusSources();

}  // namespace qms
