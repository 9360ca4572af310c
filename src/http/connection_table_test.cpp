// The connection limits: which connection a full loop gives up, the count per address, and the
// limits chosen for the descriptors a process may open.
#include "http/connection_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace qms {
namespace {

// Connections that note their name when evicted, taking themselves off the table as a session does.
// The entries outlive the table, as a loop's connections outlive its table.
struct Connections {
    std::deque<ConnectionTable::Entry> entries;
    ConnectionTable table;
    std::vector<std::string> names;
    std::vector<std::string> evicted;

    explicit Connections(std::size_t capacity) : table(capacity) {}

    ConnectionTable::Entry& open(std::string name, ConnectionState state) {
        const std::size_t i = entries.size();
        names.push_back(std::move(name));
        entries.emplace_back([this, i] {
            evicted.push_back(names[i]);
            (void)table.remove(entries[i]);
        });
        EXPECT_TRUE(table.makeRoom());
        table.add(entries.back(), state);
        return entries.back();
    }
};

TEST(ConnectionTable, AFullTableGivesUpClosingThenIdleThenReadingOldestFirstAndNeverABusyOne) {
    Connections c(5);
    c.open("reading-old", ConnectionState::reading);
    auto& idleA = c.open("idle-a", ConnectionState::idle);
    c.open("download", ConnectionState::busy);
    c.open("reading-new", ConnectionState::reading);
    c.open("idle-b", ConnectionState::idle);
    // idle-a answers another request and waits again: now idle-b has waited longest.
    c.table.move(idleA, ConnectionState::busy);
    c.table.move(idleA, ConnectionState::idle);
    EXPECT_TRUE(c.evicted.empty());

    auto& closer = c.open("closer", ConnectionState::busy);
    EXPECT_EQ(c.evicted, (std::vector<std::string>{"idle-b"}));
    c.table.move(closer, ConnectionState::closing);

    for (int i = 0; i < 4; ++i) c.open("newcomer", ConnectionState::busy);
    EXPECT_EQ(c.evicted, (std::vector<std::string>{"idle-b", "closer", "idle-a", "reading-old", "reading-new"}));
    EXPECT_EQ(c.table.size(), 5u);
    EXPECT_EQ(c.table.evicted(), 5u);
    EXPECT_FALSE(c.table.makeRoom()) << "the download and the newcomers are all being answered";
}

TEST(ConnectionTable, NoRoomWhenEveryConnectionIsBeingAnswered) {
    Connections c(2);
    c.open("a", ConnectionState::busy);
    c.open("b", ConnectionState::busy);
    EXPECT_FALSE(c.table.makeRoom());
    EXPECT_TRUE(c.evicted.empty());
    (void)c.table.remove(c.entries[0]);
    EXPECT_TRUE(c.table.makeRoom());
}

// Devices that hold dozens of downloads each and read none of them must not keep every place: once
// nothing is closing or idle, the connections of an address past its fair share go, even those
// being answered, before anyone else's header; a TV's download never does.
TEST(ConnectionTable, AnAddressPastItsFairShareGivesUpItsConnectionsFirstEvenDownloads) {
    Connections c(4);
    std::atomic<std::size_t> greedy{ConnectionTable::kFairShare + 1}, tv{2};
    c.open("tv-download", ConnectionState::busy).countedWith(&tv);
    c.open("tv-asking", ConnectionState::reading).countedWith(&tv);
    c.open("greedy-download", ConnectionState::busy).countedWith(&greedy);
    c.open("greedy-download-2", ConnectionState::busy).countedWith(&greedy);
    c.open("newcomer", ConnectionState::reading).countedWith(&tv);
    c.open("newcomer", ConnectionState::reading).countedWith(&tv);
    EXPECT_EQ(c.evicted, (std::vector<std::string>{"greedy-download", "greedy-download-2"}));
    c.table.move(c.entries[4], ConnectionState::busy);
    c.table.move(c.entries[5], ConnectionState::busy);
    EXPECT_TRUE(c.table.makeRoom()) << "only then the oldest header still being sent";
    EXPECT_EQ(c.evicted.back(), "tv-asking");
    c.open("last", ConnectionState::busy).countedWith(&tv);
    EXPECT_FALSE(c.table.makeRoom()) << "a TV's download is never the one to go";
}

TEST(ConnectionTable, AFloodThatRecedesIsSaidOnceThenNotForTheTVsThatStay) {
    std::deque<ConnectionTable::Entry> entries;
    ConnectionTable table(4096);
    for (int i = 0; i < 1000; ++i) {
        entries.emplace_back([] {});
        table.add(entries.back(), ConnectionState::idle);
    }
    int said = 0;
    for (int i = 0; i < 990; ++i) said += table.remove(entries[i]) ? 1 : 0;
    EXPECT_EQ(said, 1) << "1000 → 250 receded once; 62 is under the flood's size";
    // Ten TVs coming and going never count as a flood.
    for (int round = 0; round < 100; ++round) {
        entries.emplace_back([] {});
        table.add(entries.back(), ConnectionState::reading);
        EXPECT_FALSE(table.remove(entries.back()));
    }
}

TEST(ConnectionTable, ATableThatGoesFirstLeavesItsConnectionsUnlisted) {
    ConnectionTable::Entry entry([] {});
    {
        ConnectionTable table(1);
        table.add(entry, ConnectionState::idle);
        EXPECT_TRUE(entry.listed());
    }
    EXPECT_FALSE(entry.listed());
}

TEST(AddressCounts, EachAddressUpToItsShareAndIPv4TheSameOnEitherFamily) {
    AddressCounts counts(2);
    const auto v4 = boost::asio::ip::make_address("192.0.2.7");
    const auto mapped = boost::asio::ip::make_address("::ffff:192.0.2.7");
    const auto other = boost::asio::ip::make_address("2001:db8::7");
    EXPECT_TRUE(counts.admit(v4));
    EXPECT_TRUE(counts.admit(mapped));
    EXPECT_FALSE(counts.admit(v4)) << "the third from one address";
    EXPECT_TRUE(counts.admit(other));
    counts.release(mapped);
    EXPECT_TRUE(counts.admit(v4));
    counts.release(v4);
    counts.release(v4);
    counts.release(other);
    EXPECT_EQ(counts.addresses(), 0u) << "an address with no connection keeps no entry";
    counts.release(other);  // more releases than admits change nothing
    EXPECT_TRUE(counts.admit(other));
}

TEST(AddressCounts, ATicketGivesItsCountBackOnce) {
    auto counts = std::make_shared<AddressCounts>(1);
    const auto address = boost::asio::ip::make_address("192.0.2.8");
    auto count = counts->admit(address);
    ASSERT_TRUE(count);
    {
        AddressTicket ticket(counts, address, count);
        EXPECT_EQ(ticket.count()->load(), 1u);
        AddressTicket moved = std::move(ticket);
        moved.release();
        EXPECT_TRUE(counts->admit(address));
    }
    EXPECT_FALSE(counts->admit(address)) << "the released ticket gave nothing back twice";
}

TEST(DefaultConnectionLimits, FromTheDescriptorsTheProcessMayOpen) {
    struct Case {
        std::optional<std::uint64_t> descriptors;
        std::size_t total, perAddress;
    } cases[] = {
        {std::nullopt, 2048, 64},  // Windows: no such figure
        {1048576, 2048, 64},
        {20000, 2048, 64},
        {1024, 512, 64},
        {600, 88, 64},
        {256, 64, 64},  // scarce descriptors still leave room for a clinic's TVs
    };
    for (const auto& c : cases) {
        const ConnectionLimits limits = defaultConnectionLimits(c.descriptors);
        EXPECT_EQ(limits.total, c.total) << c.descriptors.value_or(0);
        EXPECT_EQ(limits.perAddress, c.perAddress) << c.descriptors.value_or(0);
        EXPECT_EQ(limits.idle, std::chrono::seconds(75));
    }
}

}  // namespace
}  // namespace qms
