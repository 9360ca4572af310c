// The setup step's effects on Windows: the firewall rule through netsh, and pinning.
#include "network/network_windows.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/pin_address.hpp"

namespace qms {

NetSetupSteps platformNetSetupSteps(const NetworkHooks& network) {
    return {winEnsureFirewallRule,
            [network](std::string_view stateDir, const LogFn& logf) { return pinAddress(network, stateDir, logf, systemClock()); },
            systemWallClock(), holdHandshakeFolder, openLogFile};
}

}  // namespace qms
