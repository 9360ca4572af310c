// The profile of the clinic adapter's network: the adapter found as discovery finds it, its
// interface GUID (ConvertInterfaceIndexToLuid, ConvertInterfaceLuidToGuid), and the categories of
// the connected networks the Network List Manager lists over that adapter (INetworkConnection's
// GetAdapterId is the GUID of the TCP/IP interface it runs over).
#include "network/com_windows.hpp"
#include "network/firewall.hpp"
#include "network/iphlpapi_windows.hpp"
#include "network/network_windows.hpp"

#include <netlistmgr.h>

#include <cstring>

namespace qms {

namespace {

using win::ComPtr;

constexpr GUID kNetworkListManager = {0xdcb00c01, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
// More connections than any PC has: a bound on the walk.
constexpr int kConnectionLimit = 256;

std::array<std::uint8_t, 16> bytesOf(const GUID& guid) {
    std::array<std::uint8_t, 16> out{};
    static_assert(sizeof(GUID) == out.size());
    std::memcpy(out.data(), &guid, out.size());
    return out;
}

std::optional<std::array<std::uint8_t, 16>> interfaceGuid(std::int64_t ifaceIndex) {
    const auto& helper = win::ipHelper();
    if (helper.convertInterfaceIndexToLuid == nullptr || helper.convertInterfaceLuidToGuid == nullptr) return std::nullopt;
    NET_LUID luid{};
    GUID guid{};
    if (helper.convertInterfaceIndexToLuid(static_cast<NET_IFINDEX>(ifaceIndex), &luid) != NO_ERROR) return std::nullopt;
    if (helper.convertInterfaceLuidToGuid(&luid, &guid) != NO_ERROR) return std::nullopt;
    return bytesOf(guid);
}

// The connections the Network List Manager lists, on a thread where COM is usable.
std::optional<std::vector<NetworkConnectionFacts>> readConnections() {
    ComPtr<INetworkListManager> manager;
    if (FAILED(::CoCreateInstance(kNetworkListManager, nullptr, CLSCTX_ALL, __uuidof(INetworkListManager),
                                  reinterpret_cast<void**>(manager.out())))) {
        return std::nullopt;
    }
    ComPtr<IEnumNetworkConnections> each;
    if (FAILED(manager->GetNetworkConnections(each.out())) || each.p == nullptr) return std::nullopt;
    std::vector<NetworkConnectionFacts> connections;
    for (int n = 0; n < kConnectionLimit; ++n) {
        ComPtr<INetworkConnection> connection;
        ULONG fetched = 0;
        if (each->Next(1, connection.out(), &fetched) != S_OK || fetched == 0 || connection.p == nullptr) break;
        NetworkConnectionFacts facts;
        GUID adapter{};
        VARIANT_BOOL connected = VARIANT_FALSE;
        if (FAILED(connection->GetAdapterId(&adapter))) continue;
        facts.adapterId = bytesOf(adapter);
        facts.connected = SUCCEEDED(connection->get_IsConnected(&connected)) && connected != VARIANT_FALSE;
        ComPtr<INetwork> network;
        NLM_NETWORK_CATEGORY category = NLM_NETWORK_CATEGORY_PUBLIC;
        if (SUCCEEDED(connection->GetNetwork(network.out())) && network.p != nullptr &&
            SUCCEEDED(network->GetCategory(&category))) {
            facts.category = static_cast<std::int32_t>(category);
        }
        connections.push_back(facts);
    }
    return connections;
}

}  // namespace

std::optional<std::uint32_t> winClinicAdapterProfiles() {
    auto adapter = winDiscoverClinicAdapter();
    if (!adapter) return std::nullopt;
    const auto guid = interfaceGuid(adapter->ifaceIndex);
    if (!guid) return std::nullopt;
    const auto connections = readConnections();
    if (!connections) return std::nullopt;
    return profilesOfAdapter(*connections, *guid);
}

}  // namespace qms
