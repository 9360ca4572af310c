// The setup step elsewhere: no firewall of ours to open; pinning runs through the network hooks.
#include "pinning/net_setup.hpp"
#include "pinning/pin_address.hpp"

namespace qms {

NetSetupSteps platformNetSetupSteps(const NetworkHooks& network, const Places&) {
    return {[](std::int64_t) -> Status { return std::unexpected(Error("firewall setup is not supported on this build")); },
            [network](std::string_view stateDir, const LogFn& logf) {
                return pinAddressInHeldFolder(network, stateDir, logf, systemClock());
            },
            systemWallClock(), holdHandshakeFolder, openNetSetupLog};
}

}  // namespace qms
