// The portable defaults.
#include "network/hooks.hpp"

namespace qms {

namespace {
constexpr std::string_view kNoPinning = "address pinning is not supported on this build";
constexpr std::string_view kNoFirewall = "firewall check is not supported on this build";
}  // namespace

std::string formatMAC(std::span<const std::uint8_t> bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ':';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

Result<FirewallFinding> askFirewall(const NetworkHooks& network, std::int64_t port) {
    if (network.firewallCheck) {
        if (auto finding = network.firewallCheck(port)) return finding;
    }
    auto present = network.firewallRulePresent(port);
    if (!present) return std::unexpected(present.error());
    return FirewallFinding{*present ? FirewallVerdict::open : FirewallVerdict::noRule, ""};
}

NetworkHooks portableNetworkHooks() {
    NetworkHooks h;
    h.discoverClinicAdapter = []() -> Result<AdapterInfo> { return std::unexpected(Error(std::string(kNoPinning))); };
    h.arpProbe = [](IPv4) -> Result<std::string> { return std::unexpected(Error(std::string(kNoPinning))); };
    h.applyStaticAddress = [](const AdapterInfo&, IPv4) -> Status { return std::unexpected(Error(std::string(kNoPinning))); };
    h.revertToDHCP = [](const AdapterInfo&) -> Status { return std::unexpected(Error(std::string(kNoPinning))); };
    h.firewallRulePresent = [](std::int64_t) -> Result<bool> { return std::unexpected(Error(std::string(kNoFirewall))); };
    h.flushNeighbours = [](const AdapterInfo&) -> Status { return {}; };
    h.addressDadState = [](std::int64_t, IPv4) -> Result<std::optional<std::uint32_t>> {
        return std::unexpected(Error(std::string(kNoPinning)));
    };
    h.firewallCheck = [](std::int64_t) -> Result<FirewallFinding> { return std::unexpected(Error(std::string(kNoFirewall))); };
    return h;
}

}  // namespace qms
