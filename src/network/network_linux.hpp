// The Linux bodies of the two read-only network hooks (platformNetworkHooks), and the pure readers
// of the kernel's and the resolver's text files they use.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "network/hooks.hpp"
#include "support/clock.hpp"

namespace qms {

// The adapter carrying the LAN address, with the same record, checks and messages as on Windows:
// interfaces from getifaddrs, the IPv4 default gateway from the routing table, DNS servers from
// /etc/resolv.conf (the resolver's servers, the same for every interface).
[[nodiscard]] Result<AdapterInfo> linuxDiscoverClinicAdapter();

// One ARP who-has for `address` on the interface whose subnet holds it, through a packet socket;
// the answering MAC, "no reply from <address>" after `wait` (3 s in the product), or an error
// naming CAP_NET_RAW when the process may not open such a socket. `now` measures the wait.
[[nodiscard]] Result<std::string> linuxARPProbe(IPv4 address, std::chrono::milliseconds wait,
                                                const std::function<SteadyTime()>& now);

// The gateways of `iface`'s default routes in /proc/net/route's text (hexadecimal, host order).
[[nodiscard]] std::vector<IPv4> defaultGatewaysFromRouteTable(std::string_view text, std::string_view iface);
// The IPv4 "nameserver" lines of resolv.conf, in order.
[[nodiscard]] std::vector<IPv4> nameserversFromResolvConf(std::string_view text);

}  // namespace qms
