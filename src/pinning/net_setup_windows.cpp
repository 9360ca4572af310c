// The setup step's effects on Windows: the firewall rule through netsh, and pinning.
#include "network/network_windows.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/pin_address.hpp"
#include "support/system.hpp"

namespace qms {

NetSetupSteps platformNetSetupSteps(const NetworkHooks& network, const Places& places) {
    const std::string root = places.systemRoot;
    // The rule names the program this step runs as: the installer starts the installed copy
    // elevated, the very file the logon task runs, and an administrator who opens the port for the
    // boot task runs -net-setup from the file that task runs. Its own path, not one made from this
    // account's environment: an administrator approving another account's install has a
    // %LOCALAPPDATA% of their own.
    const std::string program = sys::executablePath();
    return {[root, program](std::int64_t port) { return winEnsureFirewallRule(root, port, program); },
            [network](std::string_view stateDir, const LogFn& logf) {
                return pinAddressInHeldFolder(network, stateDir, logf, systemClock());
            },
            systemWallClock(), holdHandshakeFolder, openNetSetupLog,
            [network, root, program](std::int64_t port) -> Result<bool> {
                auto finding = network.firewallCheck(port);
                // Where the firewall cannot be asked (Wine), nothing is known to block.
                if (!finding || finding->verdict != FirewallVerdict::blockedForProgram) return false;
                if (auto removed = winRemoveProgramRules(root, program); !removed) return std::unexpected(removed.error());
                return true;
            }};
}

}  // namespace qms
