// The clinic adapter on Linux: each interface copied into the portable AdapterEntry, so the
// matching, the record and its checks are the very ones the Windows build uses.
#include "network/adapter_discovery.hpp"
#include "network/lan_address.hpp"
#include "network/network_linux.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <bit>
#include <cstring>
#include <map>

#include "support/files.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

SocketAddressBytes socketAddressOf(IPv4 address) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address.value());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in);
    return SocketAddressBytes(bytes, bytes + sizeof in);
}

std::vector<AdapterEntry> linuxAdapterEntries() {
    std::vector<AdapterEntry> entries;
    std::map<std::string, std::size_t> byName;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return entries;
    // The routing table of this thread's network namespace (which /proc/net would not follow).
    const std::string routes = readWholeFile("/proc/thread-self/net/route").value_or("");
    const std::vector<IPv4> dns = nameserversFromResolvConf(readWholeFile("/etc/resolv.conf").value_or(""));
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr) continue;
        auto [at, fresh] = byName.try_emplace(a->ifa_name, entries.size());
        if (fresh) {
            AdapterEntry e;
            e.ifIndex = ::if_nametoindex(a->ifa_name);
            e.friendlyName = a->ifa_name;
            for (IPv4 gateway : defaultGatewaysFromRouteTable(routes, a->ifa_name)) e.gateways.push_back(socketAddressOf(gateway));
            for (IPv4 server : dns) e.dnsServers.push_back(socketAddressOf(server));
            entries.push_back(std::move(e));
        }
        AdapterEntry& e = entries[at->second];
        e.operStatus = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) ? 1 : 2;
        if (a->ifa_addr == nullptr) continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            e.physicalAddressLength = link->sll_halen;
            std::memcpy(e.physicalAddress.data(), link->sll_addr, std::min<std::size_t>(link->sll_halen, 8));
        } else if (a->ifa_addr->sa_family == AF_INET && a->ifa_netmask != nullptr) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ifa_addr);
            const auto* mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
            e.unicast.push_back({SocketAddressBytes(bytes, bytes + sizeof(sockaddr_in)),
                                 static_cast<std::uint8_t>(std::popcount(mask->sin_addr.s_addr))});
        }
    }
    ::freeifaddrs(list);
    return entries;
}

}  // namespace

std::vector<IPv4> defaultGatewaysFromRouteTable(std::string_view text, std::string_view iface) {
    std::vector<IPv4> out;
    for (const std::string& line : split(text, '\n')) {
        std::vector<std::string> fields;
        for (const std::string& f : split(line, '\t')) {
            if (!trimSpace(f).empty()) fields.emplace_back(trimSpace(f));
        }
        // Iface Destination Gateway Flags ...; a default route has destination 0 and the gateway flag.
        if (fields.size() < 4 || fields[0] != iface || fields[1] != "00000000") continue;
        const unsigned long flags = std::strtoul(fields[3].c_str(), nullptr, 16);
        if ((flags & RTF_GATEWAY) == 0) continue;
        const auto raw = static_cast<std::uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 16));
        const IPv4 gateway(ntohl(raw));  // the table holds the address as the kernel stores it
        if (gateway.value() != 0) out.push_back(gateway);
    }
    return out;
}

std::vector<IPv4> nameserversFromResolvConf(std::string_view text) {
    std::vector<IPv4> out;
    for (const std::string& line : split(text, '\n')) {
        std::string_view rest = trimSpace(line);
        if (!rest.starts_with("nameserver") || rest.size() == 10 || (rest[10] != ' ' && rest[10] != '\t')) continue;
        rest = trimSpace(rest.substr(10));
        rest = rest.substr(0, rest.find_first_of(" \t#;"));
        if (auto server = IPv4::parse(rest)) out.push_back(*server);
    }
    return out;
}

Result<AdapterInfo> linuxDiscoverClinicAdapter() {
    auto lan = lanIPv4();
    if (!lan) return std::unexpected(lan.error());
    auto address = IPv4::parse(*lan);
    if (!address) return std::unexpected(Error("ParseAddr(" + quoteText(*lan) + "): not an IPv4 address"));
    return clinicAdapterFrom(*address, linuxAdapterEntries());
}

}  // namespace qms
