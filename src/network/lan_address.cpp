// LAN address discovery over the interface list and the default route.
#include "network/lan_address.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace qms {

Result<std::string> ipOnDefaultRoute() {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (ec) return std::unexpected(Error("dial udp 8.8.8.8:80: socket: " + systemMessage(ec), ec));
    // Connecting a UDP socket only chooses the route and the local address; nothing is sent.
    socket.connect({asio::ip::make_address_v4("8.8.8.8"), 80}, ec);
    if (ec) return std::unexpected(Error("dial udp 8.8.8.8:80: connect: " + systemMessage(ec), ec));
    const auto local = socket.local_endpoint(ec);
    if (ec) return std::unexpected(Error("dial udp 8.8.8.8:80: " + systemMessage(ec), ec));
    return local.address().to_string();
}

namespace {

// The 4-byte form of an address that carries a mask: IPv4 as is, IPv4-mapped IPv6 unwrapped.
std::optional<IPv4> unicastV4(const InterfaceAddress& a) {
    if (!a.hasMask) return std::nullopt;
    return a.ip.unmapped();
}

bool usable(const NetworkInterface& iface) { return iface.up && !iface.loopback && !iface.addressesUnreadable; }

}  // namespace

Result<std::string> lanIPv4From(const Result<std::string>& defaultRoute,
                                const Result<std::vector<NetworkInterface>>& interfaces) {
    if (defaultRoute && !defaultRoute->empty()) return *defaultRoute;
    if (!interfaces) return std::unexpected(interfaces.error());
    for (const NetworkInterface& iface : *interfaces) {
        if (!usable(iface)) continue;
        for (const InterfaceAddress& a : iface.addresses) {
            auto v4 = unicastV4(a);
            if (v4 && isPrivateLAN(v4->text())) return v4->text();
        }
    }
    return std::unexpected(Error("no LAN IPv4 found"));
}

Result<std::string> lanIPv4() { return lanIPv4From(ipOnDefaultRoute(), listNetworkInterfaces()); }

bool isPrivateLAN(std::string_view text) {
    auto parsed = IPAddress::parse(text);
    if (!parsed) return false;
    auto v4 = parsed->unmapped();
    if (!v4) return false;
    const auto o = v4->octets();
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168) ||
           (o[0] == 100 && o[1] >= 64 && o[1] <= 127);
}

std::vector<InterfaceIP> privateIPv4sFrom(const Result<std::vector<NetworkInterface>>& interfaces) {
    std::vector<InterfaceIP> out;
    if (!interfaces) return out;
    for (const NetworkInterface& iface : *interfaces) {
        if (!usable(iface)) continue;
        for (const InterfaceAddress& a : iface.addresses) {
            auto v4 = unicastV4(a);
            if (v4 && isPrivateLAN(v4->text())) out.push_back({iface.name, v4->text()});
        }
    }
    return out;
}

std::vector<InterfaceIP> privateIPv4s() { return privateIPv4sFrom(listNetworkInterfaces()); }

}  // namespace qms
