// Matching the clinic adapter and checking its record, over adapter lists built in memory.
#include "network/adapter_discovery.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

SocketAddressBytes v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {2, 0, 0, 0, a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0};
}
SocketAddressBytes v6() {
    SocketAddressBytes s(28, 0);
    s[0] = 23;
    s[8] = 0xfe;
    s[9] = 0x80;
    return s;
}

AdapterEntry ethernet() {
    AdapterEntry e;
    e.ifIndex = 12;
    e.operStatus = 1;
    e.friendlyName = "Ethernet";
    e.physicalAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0};
    e.physicalAddressLength = 6;
    e.unicast = {{v6(), 64}, {v4(192, 168, 1, 37), 24}};
    e.gateways = {v6(), v4(192, 168, 1, 1)};
    e.dnsServers = {v6(), v4(192, 168, 1, 1), v4(8, 8, 8, 8)};
    return e;
}

const IPv4 kLan(192, 168, 1, 37);

TEST(SockaddrV4, FamilyAndBytes) {
    EXPECT_EQ(sockaddrV4(v4(10, 1, 2, 3)), IPv4(10, 1, 2, 3));
    EXPECT_FALSE(sockaddrV4(v6()));
    EXPECT_FALSE(sockaddrV4({}));
}

TEST(AdapterFromEntry, BuildsTheRecord) {
    auto info = adapterFromEntry(ethernet(), kLan);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ifaceIndex, 12);
    EXPECT_EQ(info->ifaceName, "Ethernet");
    EXPECT_EQ(info->ip, kLan);
    EXPECT_EQ(info->prefixLen, 24);
    EXPECT_EQ(info->gateway, IPv4(192, 168, 1, 1)) << "the IPv6 gateway listed first is passed over";
    EXPECT_EQ(info->dns, (std::vector<IPv4>{IPv4(192, 168, 1, 1), IPv4(8, 8, 8, 8)}));
    EXPECT_EQ(info->mac, "00:1a:2b:3c:4d:5e");

    AdapterEntry down = ethernet();
    down.operStatus = 2;
    EXPECT_FALSE(adapterFromEntry(down, kLan));
    EXPECT_FALSE(adapterFromEntry(ethernet(), IPv4(192, 168, 1, 38)));

    AdapterEntry noHardware = ethernet();
    noHardware.physicalAddressLength = 0;
    EXPECT_EQ(adapterFromEntry(noHardware, kLan)->mac, "");
    AdapterEntry longHardware = ethernet();
    longHardware.physicalAddressLength = 20;
    EXPECT_EQ(adapterFromEntry(longHardware, kLan)->mac, "00:1a:2b:3c:4d:5e:00:00");
    AdapterEntry noDns = ethernet();
    noDns.dnsServers.clear();
    EXPECT_TRUE(adapterFromEntry(noDns, kLan)->dns.empty());
}

// IP_DAD_STATE as Windows fills it in each unicast address, and what the record makes of it.
TEST(DuplicateFromDadState, Table) {
    const struct Case { std::uint32_t state; std::optional<bool> duplicate; } cases[] = {
        {0, std::nullopt},  // IpDadStateInvalid, or a system that does not tell
        {1, std::nullopt},  // IpDadStateTentative: still checking
        {2, true},          // IpDadStateDuplicate
        {3, false},         // IpDadStateDeprecated
        {4, false},         // IpDadStatePreferred
        {99, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(duplicateFromDadState(c.state), c.duplicate);
    }
    AdapterEntry entry{.ifIndex = 7, .operStatus = 1, .friendlyName = "Ethernet"};
    const SocketAddressBytes other{2, 0, 0, 0, 10, 0, 0, 5}, lan{2, 0, 0, 0, 192, 168, 1, 250};  // AF_INET
    entry.unicast = {{other, 24, 4}, {lan, 24, 2}};
    auto info = adapterFromEntry(entry, IPv4(192, 168, 1, 250));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->addressDuplicate, true) << "the state of the address asked about, not of another";
}

// GetUnicastIpAddressEntry for the pinned address on an interface: its row's state, "that
// interface does not carry it", or a failure to ask.
TEST(AddressDadStateFromRow, Table) {
    const IPv4 pinned(192, 168, 1, 250);
    const struct Case {
        const char* name;
        std::uint32_t result, dadState;
        std::optional<std::uint32_t> state;
        std::string error;  // the start of the message, when the call failed
    } cases[] = {
        {"the row, a duplicate", 0, 2, 2u, ""},
        {"the row, in use as this machine's", 0, 4, 4u, ""},
        {"the row, still being checked", 0, 1, 1u, ""},
        {"ERROR_NOT_FOUND: the interface does not carry it", 1168, 2, std::nullopt, ""},
        {"ERROR_FILE_NOT_FOUND: the interface is gone", 2, 4, std::nullopt, ""},
        {"ERROR_INVALID_PARAMETER", 87, 4, std::nullopt, "GetUnicastIpAddressEntry 192.168.1.250: "},
        {"ERROR_NOT_SUPPORTED", 50, 0, std::nullopt, "GetUnicastIpAddressEntry 192.168.1.250: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = addressDadStateFromRow(c.result, c.dadState, pinned);
        if (!c.error.empty()) {
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.error().message().starts_with(c.error)) << read.error().message();
            continue;
        }
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, c.state);
    }
}

TEST(ClinicAdapterFrom, Checks) {
    auto withPrefix = [](std::uint8_t bits) {
        AdapterEntry e = ethernet();
        e.unicast[1].onLinkPrefixLength = bits;
        return e;
    };
    struct Case { const char* name; std::vector<AdapterEntry> list; std::string error; } cases[] = {
        {"prefix 31", {withPrefix(31)}, "adapter \"Ethernet\" reports an unusable prefix /31"},
        {"prefix 32", {withPrefix(32)}, "adapter \"Ethernet\" reports an unusable prefix /32"},
        {"prefix 7", {withPrefix(7)}, "adapter \"Ethernet\" reports an unusable prefix /7"},
        {"prefix 8", {withPrefix(8)}, ""},
        {"prefix 30", {withPrefix(30)}, ""},
        {"down and alone", {[] { auto e = ethernet(); e.operStatus = 2; return e; }()}, "no adapter carries 192.168.1.37"},
        {"no gateways", {[] { auto e = ethernet(); e.gateways.clear(); return e; }()}, "adapter \"Ethernet\" has no IPv4 gateway"},
        {"only IPv6 gateways", {[] { auto e = ethernet(); e.gateways = {v6()}; return e; }()}, "adapter \"Ethernet\" has no IPv4 gateway"},
        {"first match ends the search", {withPrefix(31), ethernet()}, "adapter \"Ethernet\" reports an unusable prefix /31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = clinicAdapterFrom(kLan, c.list);
        if (c.error.empty()) EXPECT_TRUE(r);
        else EXPECT_EQ(r ? "" : r.error().message(), c.error);
    }
}

TEST(FetchAdapterList, BufferProtocol) {
    std::vector<std::uint32_t> sizes;
    auto overflowing = [&](std::uint32_t& size) {
        sizes.push_back(size);
        size += 1000;
        return AdapterListCall{111, {}};
    };
    auto r = fetchAdapterList(overflowing);
    EXPECT_EQ(r.error().message(), "GetAdaptersAddresses kept asking for a bigger buffer");
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{15360, 16360, 17360}));

    sizes.clear();
    auto secondTime = [&](std::uint32_t& size) {
        sizes.push_back(size);
        if (sizes.size() == 1) {
            size = 40000;
            return AdapterListCall{111, {}};
        }
        return AdapterListCall{0, {ethernet()}};
    };
    EXPECT_EQ(fetchAdapterList(secondTime).value().size(), 1u);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{15360, 40000}));

    auto failing = [](std::uint32_t&) { return AdapterListCall{87, {}}; };
    EXPECT_TRUE(fetchAdapterList(failing).error().message().starts_with("GetAdaptersAddresses: "));
    EXPECT_EQ(fetchAdapterList(failing).error().cause()->code().value(), 87);
}

TEST(DiscoverClinicAdapter, LanAddressFirst) {
    auto list = [](std::uint32_t&) { return AdapterListCall{0, {ethernet()}}; };
    EXPECT_EQ(discoverClinicAdapterWith([] { return Result<std::string>("192.168.1.37"); }, list).value().ifaceIndex, 12);
    EXPECT_EQ(discoverClinicAdapterWith([] { return Result<std::string>(std::unexpected(Error("no LAN IPv4 found"))); }, list)
                  .error().message(), "no LAN IPv4 found");
}

TEST(ArpReplyMAC, CutToEightBytes) {
    const std::array<std::uint8_t, 8> buf = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70};
    EXPECT_EQ(arpReplyMAC(buf, 6), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(arpReplyMAC(buf, 12), "00:1a:2b:3c:4d:5e:6f:70");
}

}  // namespace
}  // namespace qms
