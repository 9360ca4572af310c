// Interfaces from GetAdaptersAddresses: friendly names, up state, loopback type, and the unicast
// (masked) and anycast (unmasked) addresses.
#include "network/network_interfaces.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "network/iphlpapi_windows.hpp"

namespace qms {

namespace {

std::optional<IPAddress> fromSockaddr(const SOCKADDR* sa) {
    if (sa == nullptr) return std::nullopt;
    if (sa->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
        return IPAddress(IPv4(ntohl(sin->sin_addr.s_addr)));
    }
    if (sa->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &sin6->sin6_addr, 16);
        return IPAddress::fromV6Bytes(bytes);
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<NetworkInterface>> listNetworkInterfaces() {
    const auto& helper = win::ipHelper();
    if (helper.getAdaptersAddresses == nullptr) {
        return std::unexpected(Error("route ip+net: iphlpapi.dll GetAdaptersAddresses is not available"));
    }
    ULONG size = 15000;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        result = helper.getAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                                             reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        return std::unexpected(Error("route ip+net: GetAdaptersAddresses: " + systemMessage(win::codeOf(result)),
                                     win::codeOf(result)));
    }
    std::vector<NetworkInterface> out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
        NetworkInterface iface;
        iface.name = a->FriendlyName ? win::narrow(a->FriendlyName) : std::string();
        iface.up = a->OperStatus == IfOperStatusUp;
        iface.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            if (auto ip = fromSockaddr(u->Address.lpSockaddr)) iface.addresses.push_back({*ip, true});
        }
        for (auto* any = a->FirstAnycastAddress; any != nullptr; any = any->Next) {
            if (auto ip = fromSockaddr(any->Address.lpSockaddr)) iface.addresses.push_back({*ip, false});
        }
        out.push_back(std::move(iface));
    }
    return out;
}

}  // namespace qms
