// The setup step's effects on Windows: the firewall rule through netsh, and pinning.
#include "network/network_windows.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/pin_address.hpp"
#include "support/system.hpp"

namespace qms {

NetSetupSteps platformNetSetupSteps(const NetworkHooks& network, const Places& places) {
    const std::string root = places.systemRoot;
    return {[root](std::int64_t port) { return winEnsureFirewallRule(root, port); },
            [network](std::string_view stateDir, const LogFn& logf) {
                return pinAddressInHeldFolder(network, stateDir, logf, systemClock());
            },
            systemWallClock(), holdHandshakeFolder, openNetSetupLog,
            [network, root](std::int64_t port) -> Result<bool> {
                auto finding = network.firewallCheck(port);
                // Where the firewall cannot be asked (Wine), nothing is known to block.
                if (!finding || finding->verdict != FirewallVerdict::blockedForProgram) return false;
                if (auto removed = winRemoveProgramRules(root, sys::executablePath()); !removed) return std::unexpected(removed.error());
                return true;
            }};
}

}  // namespace qms
