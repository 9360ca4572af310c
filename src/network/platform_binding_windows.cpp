// The Windows network operations as hooks. SendARP's entry point is loaded on its first use (from
// System32 only) and then kept for the life of the process.
#include "network/arp.hpp"
#include "network/network_windows.hpp"
#include "network/platform_binding.hpp"

namespace qms {

NetworkHooks platformNetworkHooks(const Places& places) {
    NetworkHooks hooks = portableNetworkHooks();
    const std::string root = places.systemRoot;
    hooks.discoverClinicAdapter = winDiscoverClinicAdapter;
    hooks.arpProbe = timeLimitedArp(winARPProbe);
    hooks.applyStaticAddress = [root](const AdapterInfo& adapter, IPv4 address) { return winApplyStaticAddress(root, adapter, address); };
    hooks.revertToDHCP = [root](const AdapterInfo& adapter) { return winRevertToDHCP(root, adapter); };
    hooks.firewallCheck = winFirewallCheck;
    hooks.firewallRulePresent = [root](std::int64_t port) { return winFirewallRulePresent(root, port); };
    hooks.flushNeighbours = winFlushNeighbours;
    hooks.addressDadState = winAddressDadState;
    return hooks;
}

}  // namespace qms
