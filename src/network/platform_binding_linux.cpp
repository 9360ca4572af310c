// On Linux the two read-only hooks are real (adapter discovery and ARP); changing the adapter and
// the firewall stay the portable defaults: the Linux build serves, it does not reconfigure hosts.
#include "network/arp.hpp"
#include "network/network_linux.hpp"
#include "network/platform_binding.hpp"

namespace qms {
NetworkHooks platformNetworkHooks(const Places&) {
    NetworkHooks hooks = portableNetworkHooks();
    hooks.discoverClinicAdapter = linuxDiscoverClinicAdapter;
    hooks.arpProbe = timeLimitedArp([](IPv4 address) { return linuxARPProbe(address, kArpTimeout, systemClock().now); });
    return hooks;
}
}  // namespace qms
