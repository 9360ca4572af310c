// GetAdaptersAddresses: the list call with its buffer protocol, and each entry copied out.
#include "network/network_windows.hpp"

#include "network/iphlpapi_windows.hpp"
#include "network/lan_address.hpp"

#include <cstring>

namespace qms {

namespace {

SocketAddressBytes bytesOf(const SOCKET_ADDRESS& sa) {
    if (sa.lpSockaddr == nullptr || sa.iSockaddrLength <= 0) return {};
    const auto* p = reinterpret_cast<const std::uint8_t*>(sa.lpSockaddr);
    return SocketAddressBytes(p, p + sa.iSockaddrLength);
}

AdapterListCall callGetAdaptersAddresses(std::uint32_t& sizeWord) {
    const auto& helper = win::ipHelper();
    if (helper.getAdaptersAddresses == nullptr) return {ERROR_PROC_NOT_FOUND, {}};
    std::vector<unsigned char> buffer(sizeWord);
    ULONG size = sizeWord;
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    const ULONG result = helper.getAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS,
                                                     nullptr, list, &size);
    sizeWord = size;
    AdapterListCall call{result, {}};
    if (result == NO_ERROR) {
        for (const IP_ADAPTER_ADDRESSES* a = list; a != nullptr; a = a->Next) call.entries.push_back(entryFromAA(a));
    }
    return call;
}

}  // namespace

AdapterEntry entryFromAA(const IP_ADAPTER_ADDRESSES* a) {
    AdapterEntry e;
    e.ifIndex = a->IfIndex;
    e.operStatus = static_cast<std::uint32_t>(a->OperStatus);
    e.friendlyName = a->FriendlyName ? win::narrow(a->FriendlyName) : std::string();
    std::memcpy(e.physicalAddress.data(), a->PhysicalAddress, e.physicalAddress.size());
    e.physicalAddressLength = a->PhysicalAddressLength;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
        e.unicast.push_back({bytesOf(u->Address), u->OnLinkPrefixLength, static_cast<std::uint32_t>(u->DadState)});
    }
    for (const IP_ADAPTER_GATEWAY_ADDRESS_LH* g = a->FirstGatewayAddress; g != nullptr; g = g->Next) {
        e.gateways.push_back(bytesOf(g->Address));
    }
    for (const IP_ADAPTER_DNS_SERVER_ADDRESS* d = a->FirstDnsServerAddress; d != nullptr; d = d->Next) {
        e.dnsServers.push_back(bytesOf(d->Address));
    }
    return e;
}

std::optional<AdapterInfo> adapterFromAA(const IP_ADAPTER_ADDRESSES* entry, IPv4 address) {
    return adapterFromEntry(entryFromAA(entry), address);
}

Result<AdapterInfo> winDiscoverClinicAdapter() { return discoverClinicAdapterWith(lanIPv4, callGetAdaptersAddresses); }

Result<std::string> winARPProbe(IPv4 address) {
    const auto& helper = win::ipHelper();
    if (helper.sendARP == nullptr) return std::unexpected(Error("SendARP " + address.text() + ": iphlpapi.dll has no SendARP"));
    return winARPProbeWith(helper.sendARP, address);
}

Status winFlushNeighbours(const AdapterInfo& adapter) {
    const auto& helper = win::ipHelper();
    if (helper.flushIpNetTable2 == nullptr) return std::unexpected(Error("FlushIpNetTable2: iphlpapi.dll has no FlushIpNetTable2"));
    const DWORD result = helper.flushIpNetTable2(AF_INET, static_cast<NET_IFINDEX>(adapter.ifaceIndex));
    if (result != NO_ERROR) {
        return std::unexpected(Error("FlushIpNetTable2: " + systemMessage(win::codeOf(result)), win::codeOf(result)));
    }
    return {};
}

Result<std::optional<std::uint32_t>> winAddressDadState(std::int64_t ifaceIndex, IPv4 address) {
    const auto& helper = win::ipHelper();
    if (helper.getUnicastIpAddressEntry == nullptr) {
        return std::unexpected(Error("GetUnicastIpAddressEntry: iphlpapi.dll has no GetUnicastIpAddressEntry"));
    }
    // The address and the interface index given, the LUID left unspecified: the index names the
    // interface.
    MIB_UNICASTIPADDRESS_ROW row{};
    row.Address.si_family = AF_INET;
    row.Address.Ipv4.sin_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = htonl(address.value());
    row.InterfaceIndex = static_cast<NET_IFINDEX>(ifaceIndex);
    const DWORD result = helper.getUnicastIpAddressEntry(&row);
    return addressDadStateFromRow(result, static_cast<std::uint32_t>(row.DadState), address);
}

Result<std::string> winARPProbeWith(const SendArpFn& sendARP, IPv4 address) {
    // Per call: probes may overlap when an earlier one outlived its caller's time-out.
    std::array<std::uint8_t, 8> mac{};
    ULONG length = 8;
    const IPAddr destination = htonl(address.value());  // first octet in the lowest byte
    const DWORD result = sendARP(destination, 0, mac.data(), &length);
    if (result != NO_ERROR) {
        return std::unexpected(Error("SendARP " + address.text() + ": " + systemMessage(win::codeOf(result)), win::codeOf(result)));
    }
    if (length == 0) return std::unexpected(Error("no reply from " + address.text()));
    return arpReplyMAC(mac, length);
}

}  // namespace qms
