// Interfaces from getifaddrs, grouped per interface in the order they first appear.
#include "network/network_interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace qms {

Result<std::vector<NetworkInterface>> listNetworkInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::unexpected(Error::onPath("route", "ip+net", {errno, std::generic_category()}));
    std::vector<NetworkInterface> out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        NetworkInterface* iface = nullptr;
        for (auto& existing : out) {
            if (existing.name == a->ifa_name) iface = &existing;
        }
        if (iface == nullptr) {
            iface = &out.emplace_back();
            iface->name = a->ifa_name;
            iface->up = (a->ifa_flags & IFF_UP) != 0;
            iface->loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        }
        if (a->ifa_addr == nullptr) continue;
        InterfaceAddress entry;
        entry.hasMask = a->ifa_netmask != nullptr;
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            entry.ip = IPAddress(IPv4(ntohl(sin->sin_addr.s_addr)));
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            std::array<std::uint8_t, 16> bytes{};
            std::memcpy(bytes.data(), &sin6->sin6_addr, 16);
            entry.ip = IPAddress::fromV6Bytes(bytes);
        } else {
            continue;
        }
        iface->addresses.push_back(entry);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace qms
