// One ARP request through a packet socket on the interface whose subnet holds the address, and
// the first reply from that address.
#include "network/arp.hpp"
#include "network/network_linux.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/format.hpp"

namespace qms {

namespace {

struct Link {
    int index = 0;
    IPv4 ip;
    std::array<std::uint8_t, 6> mac{};
    bool hasMac = false;
};

// The up, non-loopback interface with an IPv4 subnet holding `target`, with its address and MAC.
std::optional<Link> linkTowards(IPv4 target) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<Link> found;
    std::string name;
    for (const ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const IPv4 ip(ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr));
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        if ((ip.value() & mask) != (target.value() & mask)) continue;
        found = Link{static_cast<int>(::if_nametoindex(a->ifa_name)), ip, {}, false};
        name = a->ifa_name;
    }
    for (const ifaddrs* a = list; found && a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET || name != a->ifa_name) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen == 6) {
            std::memcpy(found->mac.data(), ll->sll_addr, 6);
            found->hasMac = true;
        }
    }
    ::freeifaddrs(list);
    return found;
}

// An ARP packet for IPv4 over Ethernet, as on the wire.
struct [[gnu::packed]] ArpPacket {
    std::uint16_t hardwareType, protocolType;
    std::uint8_t hardwareLength, protocolLength;
    std::uint16_t operation;
    std::uint8_t senderMac[6], senderIp[4], targetMac[6], targetIp[4];
};
static_assert(sizeof(ArpPacket) == 28);

void putIp(std::uint8_t (&out)[4], IPv4 ip) {
    const std::uint32_t v = ip.value();
    out[0] = std::uint8_t(v >> 24), out[1] = std::uint8_t(v >> 16), out[2] = std::uint8_t(v >> 8), out[3] = std::uint8_t(v);
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string> linuxARPProbe(IPv4 address, std::chrono::milliseconds wait, const std::function<SteadyTime()>& now) {
    const auto link = linkTowards(address);
    if (!link || !link->hasMac) return std::unexpected(Error(fmt::format("no interface of this machine reaches {}", address.text())));
    Fd socket{::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP))};
    if (socket.fd < 0) {
        const std::error_code code(errno, std::generic_category());
        if (errno == EPERM || errno == EACCES) {
            return std::unexpected(Error(fmt::format("ARP probe for {} needs the CAP_NET_RAW capability (run as root or "
                                                     "grant it to the program): {}",
                                                     address.text(), systemMessage(code)),
                                         code));
        }
        return std::unexpected(Error(fmt::format("ARP probe for {}: {}", address.text(), systemMessage(code)), code));
    }
    sockaddr_ll here{};
    here.sll_family = AF_PACKET;
    here.sll_protocol = htons(ETH_P_ARP);
    here.sll_ifindex = link->index;
    if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&here), sizeof here) != 0) {
        return std::unexpected(Error(fmt::format("ARP probe for {}: {}", address.text(), systemMessage({errno, std::generic_category()}))));
    }
    ArpPacket request{htons(1), htons(ETH_P_IP), 6, 4, htons(1), {}, {}, {}, {}};
    std::memcpy(request.senderMac, link->mac.data(), 6);
    // Asking for this machine's own address is a conflict check: sent, as RFC 5227 probes are,
    // from 0.0.0.0, since a host ignores requests that claim its own address as their sender.
    putIp(request.senderIp, link->ip == address ? IPv4(0) : link->ip);
    putIp(request.targetIp, address);
    sockaddr_ll broadcast = here;
    broadcast.sll_halen = 6;
    std::memset(broadcast.sll_addr, 0xFF, 6);
    if (::sendto(socket.fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast) < 0) {
        return std::unexpected(Error(fmt::format("ARP probe for {}: {}", address.text(), systemMessage({errno, std::generic_category()}))));
    }
    const SteadyTime deadline = now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        if (left.count() <= 0) break;
        pollfd waiting{socket.fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        ArpPacket reply{};
        const ssize_t n = ::recv(socket.fd, &reply, sizeof reply, 0);
        if (n < static_cast<ssize_t>(sizeof reply) || ntohs(reply.operation) != 2) continue;
        if (std::memcmp(reply.senderIp, request.targetIp, 4) != 0) continue;
        return formatMAC(std::span<const std::uint8_t>(reply.senderMac, 6));
    }
    return std::unexpected(Error("no reply from " + address.text()));
}

}  // namespace qms
