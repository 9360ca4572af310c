// The setup step's effects on Windows: the firewall rule through netsh, and pinning.
#include "network/network_windows.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/pin_address.hpp"

namespace qms {

NetSetupSteps platformNetSetupSteps() {
    return {winEnsureFirewallRule, pinAddress, [] { return std::chrono::system_clock::now(); }};
}

}  // namespace qms
