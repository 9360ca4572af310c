// Start-up binding of the Windows network operations into the hooks. SendARP's entry point is
// loaded on its first use (from System32 only) and then kept for the life of the process.
#include "network/network_windows.hpp"
#include "network/platform_binding.hpp"

namespace qms {

void bindPlatformHooks() {
    NetworkHooks& hooks = networkHooks();
    hooks.discoverClinicAdapter = winDiscoverClinicAdapter;
    hooks.arpProbe = winARPProbe;
    hooks.applyStaticAddress = winApplyStaticAddress;
    hooks.revertToDHCP = winRevertToDHCP;
    hooks.firewallRulePresent = winFirewallRulePresent;
}

}  // namespace qms
