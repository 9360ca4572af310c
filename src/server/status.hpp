// The status that staff need: the URL to enter in HMIS, each file's HMIS value, whether the address
// is pinned and healthy, whether the firewall lets the TVs in, whether each file will play. Built
// for each page view on the status pool; views that arrive while a build runs share it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/probe_cache.hpp"
#include "network/hooks.hpp"
#include "network/lan_address.hpp"
#include "pinning/health.hpp"
#include "server/activity.hpp"
#include "support/rfc3339.hpp"

namespace qms {

struct MachineURL {
    std::string iface;
    std::string ip;
    std::string url;
    bool primary = false;
};

struct MediaFile {
    std::string name;     // as stored
    std::string size;     // humanSize of the byte count
    std::string fileVal;  // "file:" + name, not escaped: what staff type into HMIS
    std::string url;      // primaryUrl + "/" + the name escaped as a path segment
    std::optional<SystemTime> lastRequested;  // since the server started
    // What the media probe found, for the TVs' video and picture types; none for other files.
    std::shared_ptr<const MediaReport> media;
};

struct StatusInfo {
    std::string version;
    std::string dir;
    std::int64_t port = 0;
    std::string pinned;
    std::string primaryUrl;
    std::vector<MachineURL> urls;
    std::optional<AddressState> healthState;  // none: not looked at
    std::string healthDetail;
    std::string firewallState;
    std::string firewallNote;
    std::vector<MediaFile> files;
    std::string logHint;
    // Why nothing is served from the folder now (it was moved or replaced); empty while it is.
    std::string folderNote;
    // What the TVs did since the server started (newest first), as of `now`.
    SystemTime startedAt{};
    SystemTime now{};
    std::vector<ClientActivity> clients;
    // Names not in the folder as it is now, each with the closest existing name as suggestion.
    std::vector<MissingName> missingFiles;
};

// The JSON object, keys in the order above, empty strings and lists left out (but "port", each
// URL's "primary", and the "clients" and "missingFiles" arrays always written); times in RFC 3339.
[[nodiscard]] nlohmann::ordered_json statusJSON(const StatusInfo& status);

// "%d B" below 1024, then "%.1f KB", "%.1f MB", "%.1f GB" with 1 KB = 1024 bytes.
[[nodiscard]] std::string humanSize(std::int64_t bytes);

// What buildStatus learns from the system; tests pass their own.
struct StatusSources {
    std::function<std::vector<InterfaceIP>()> privateIPv4s;
    std::function<Result<std::string>()> lanIPv4;
    std::function<Result<bool>(std::int64_t port)> firewallRulePresent;
    std::function<AddressHealth(std::string_view stateDir)> addressHealth;
    // The firewall's own answer, when it can be had; else firewallRulePresent says.
    std::function<Result<FirewallFinding>(std::int64_t port)> firewallCheck;
};
// This machine's addresses, with the firewall and the address health learnt through `network`.
[[nodiscard]] StatusSources systemStatusSources(const NetworkHooks& network);
// Sources that touch nothing: no addresses, no LAN address, the firewall unknown, the address
// health not looked at.
[[nodiscard]] StatusSources offlineStatusSources();

struct MediaServer;
// Never fails: what it cannot learn it leaves empty or marks "unknown". Probes the network (up to
// about 6 s), queries the firewall and lists the folder on every call. Safe from any thread.
[[nodiscard]] StatusInfo buildStatus(const MediaServer& server, const StatusSources& sources);

}  // namespace qms
