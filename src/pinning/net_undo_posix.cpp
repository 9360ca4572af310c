// Giving the network back elsewhere: no firewall of ours to close; the adapter through the hooks.
#include "pinning/net_undo.hpp"

namespace qms {

NetUndoSteps platformNetUndoSteps(const NetworkHooks& network, const Places&) {
    return {network,
            [](std::int64_t) -> Status { return std::unexpected(Error("firewall setup is not supported on this build")); },
            systemWallClock(), holdHandshakeFolder, openNetSetupLog};
}

}  // namespace qms
