// On Linux the two read-only hooks are real (adapter discovery and ARP); changing the adapter and
// the firewall stay the portable defaults: the Linux build serves, it does not reconfigure hosts.
#include "network/network_linux.hpp"
#include "network/platform_binding.hpp"

namespace qms {
void bindPlatformHooks() {
    NetworkHooks& hooks = networkHooks();
    hooks.discoverClinicAdapter = linuxDiscoverClinicAdapter;
    hooks.arpProbe = linuxARPProbe;
}
}  // namespace qms
