// Giving the network back on Windows: the firewall rule through System32's netsh.
#include "network/network_windows.hpp"
#include "pinning/net_undo.hpp"

namespace qms {

NetUndoSteps platformNetUndoSteps(const NetworkHooks& network, const Places& places) {
    const std::string root = places.systemRoot;
    return {network, [root](std::int64_t port) { return winRemoveFirewallRule(root, port); }, systemWallClock(),
            holdHandshakeFolder, openNetSetupLog};
}

}  // namespace qms
