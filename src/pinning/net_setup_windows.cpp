// The setup step's effects on Windows: the firewall rule through netsh, and pinning.
#include "network/network_windows.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/pin_address.hpp"
#include "support/system.hpp"

namespace qms {

NetSetupSteps platformNetSetupSteps(const NetworkHooks& network) {
    return {winEnsureFirewallRule,
            [network](std::string_view stateDir, const LogFn& logf) { return pinAddress(network, stateDir, logf, systemClock()); },
            systemWallClock(), holdHandshakeFolder, openLogFile,
            [network](std::int64_t port) -> Result<bool> {
                auto finding = network.firewallCheck(port);
                // Where the firewall cannot be asked (Wine), nothing is known to block.
                if (!finding || finding->verdict != FirewallVerdict::blockedForProgram) return false;
                if (auto removed = winRemoveProgramRules(sys::executablePath()); !removed) return std::unexpected(removed.error());
                return true;
            }};
}

}  // namespace qms
