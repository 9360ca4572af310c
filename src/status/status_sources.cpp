// The machine's own answers for the status pages, and the ones that touch no network.
#include "status/status_sources.hpp"

#include "pinning/pinned_address.hpp"
#include "support/log_file.hpp"

namespace qms {

std::string StatusSources::recordedPinnedAddress(std::string_view stateDir) {
    const auto pinned = readPinnedAddress(std::string(stateDir));
    return pinned ? pinned->text() : std::string();
}

std::optional<std::uint64_t> StatusSources::logFilesSize(std::string_view logDir) {
    auto size = readLogFilesSize(logDir);
    if (!size) return std::nullopt;
    return *size;
}

Result<std::vector<FolderEntry>> StatusSources::listHeldFolder(const HeldFolder& folder) { return folder.list(); }

Status StatusSources::openHeldFile(const HeldFolder& folder, std::string_view name) {
    auto file = folder.openFile(name);  // closed again as it goes
    if (!file) return std::unexpected(file.error());
    return {};
}

StatusSources offlineStatusSources() {
    return {[] { return std::vector<InterfaceIP>{}; },
            [] { return Result<std::string>(std::unexpected(Error("no LAN IPv4 found"))); },
            [](std::int64_t) { return Result<FirewallFinding>(std::unexpected(Error("the firewall is not looked at here"))); },
            [](std::string_view) { return AddressHealth{}; }};
}

StatusSources systemStatusSources(const NetworkHooks& network) {
    return {privateIPv4s, lanIPv4, [network](std::int64_t port) { return askFirewall(network, port); },
            [network](std::string_view stateDir) { return currentAddressHealth(network, stateDir); }};
}

}  // namespace qms
