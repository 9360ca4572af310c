// The Windows network operations as hooks. SendARP's entry point is loaded on its first use (from
// System32 only) and then kept for the life of the process.
#include "network/arp.hpp"
#include "network/network_windows.hpp"
#include "network/platform_binding.hpp"

namespace qms {

NetworkHooks platformNetworkHooks() {
    NetworkHooks hooks = portableNetworkHooks();
    hooks.discoverClinicAdapter = winDiscoverClinicAdapter;
    hooks.arpProbe = timeLimitedArp(winARPProbe);
    hooks.applyStaticAddress = winApplyStaticAddress;
    hooks.revertToDHCP = winRevertToDHCP;
    hooks.firewallCheck = winFirewallCheck;
    hooks.firewallRulePresent = winFirewallRulePresent;
    hooks.flushNeighbours = winFlushNeighbours;
    return hooks;
}

}  // namespace qms
