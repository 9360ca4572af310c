// The pinned address's own row, for real: GetUnicastIpAddressEntry against the adapter list that
// GetAdaptersAddresses gives (Wine's IP Helper answers both).
#include "network/adapter_discovery.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "network/iphlpapi_windows.hpp"
#include "network/network_windows.hpp"
#include "support/format.hpp"

namespace qms {
namespace {

// GetUnicastIpAddressEntry for each IPv4 address the adapter list holds, on its interface, tells
// the state the list tells; an address the interface does not carry is "not carried".
TEST(AddressRowOnWindows, TheRowOfEachListedAddress) {
    const auto& helper = win::ipHelper();
    ASSERT_NE(helper.getAdaptersAddresses, nullptr);
    ULONG size = 65536;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ASSERT_EQ(helper.getAdaptersAddresses(AF_INET, 0, nullptr, list, &size), static_cast<ULONG>(NO_ERROR));
    std::string seen;
    for (const IP_ADAPTER_ADDRESSES* a = list; a != nullptr; a = a->Next) {
        const AdapterEntry entry = entryFromAA(a);
        for (const auto& u : entry.unicast) {
            const auto address = sockaddrV4(u.address);
            if (!address) continue;
            const auto row = winAddressDadState(entry.ifIndex, *address);
            seen += fmt::format("{}@{}: list {} row {}; ", address->text(), entry.ifIndex, u.dadState,
                                row ? (*row ? std::to_string(**row) : std::string("none")) : row.error().message());
            ASSERT_TRUE(row) << row.error().message();
            EXPECT_EQ(*row, std::optional<std::uint32_t>(u.dadState)) << address->text();
        }
        const auto absent = winAddressDadState(entry.ifIndex, IPv4(192, 0, 2, 77));
        ASSERT_TRUE(absent) << absent.error().message();
        EXPECT_EQ(*absent, std::nullopt);
    }
    RecordProperty("rows", seen);
}

}  // namespace
}  // namespace qms
