// Which of this machine's IPv4 addresses is its address on the clinic LAN.
#pragma once

#include <string>
#include <vector>

#include "network/network_interfaces.hpp"
#include "support/error.hpp"

namespace qms {

// The local address the system would use to reach the internet: a UDP socket "connected" to
// 8.8.8.8:80 (nothing is sent). Socket errors come back unchanged.
[[nodiscard]] Result<std::string> ipOnDefaultRoute();

// The default-route address if there is one; otherwise the first private IPv4 address of an
// interface that is up and not loopback, in enumeration order; else "no LAN IPv4 found".
[[nodiscard]] Result<std::string> lanIPv4();

// The same decision over given inputs (what lanIPv4 gathers from the system).
[[nodiscard]] Result<std::string> lanIPv4From(const Result<std::string>& defaultRoute,
                                              const Result<std::vector<NetworkInterface>>& interfaces);

// True for an IPv4 (or IPv4-mapped IPv6) address in 10/8, 172.16/12, 192.168/16 or 100.64/10.
[[nodiscard]] bool isPrivateLAN(std::string_view text);

struct InterfaceIP {
    std::string iface;
    std::string ip;
    friend bool operator==(const InterfaceIP&, const InterfaceIP&) = default;
};

// Every private IPv4 address of the interfaces that are up and not loopback, in order; empty on
// any failure to list them.
[[nodiscard]] std::vector<InterfaceIP> privateIPv4s();
[[nodiscard]] std::vector<InterfaceIP> privateIPv4sFrom(const Result<std::vector<NetworkInterface>>& interfaces);

}  // namespace qms
