// Address health from scripted probes, and the watcher's log lines over a short interval.
#include "pinning/address_health.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pinning/pinned_address.hpp"
#include "pinning/watcher.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;

const IPv4 kPinned(192, 168, 1, 250);
const IPv4 kGateway(192, 168, 1, 1);
const std::string kOwnMac = "00:1a:2b:3c:4d:5e";

TEST(EvaluateAddressHealth, Table) {
    struct Case {
        const char* name;
        IPAddress pinned;
        IPv4 current;
        Result<std::string> pinnedAnswer, gatewayAnswer;
        AddressHealth want;
        int probes;
        std::optional<bool> duplicate = std::nullopt;  // what the system's duplicate detection says
    } cases[] = {
        {"no record", IPAddress(), kPinned, "", "", {AddressState::unpinned, "no pinned address recorded"}, 0},
        {"adapter moved", kPinned, IPv4(192, 168, 1, 37), "", "",
         {AddressState::ipChanged, "pinned 192.168.1.250 but the adapter now has 192.168.1.37"}, 0},
        {"IPv6 record", *IPAddress::parse("fe80::1"), kPinned, "", "",
         {AddressState::ipChanged, "pinned fe80::1 but the adapter now has 192.168.1.250"}, 0},
        {"someone else answers", kPinned, kPinned, "aa:bb:cc:dd:ee:ff", "11:11:11:11:11:11",
         {AddressState::conflict, "192.168.1.250 answers ARP as aa:bb:cc:dd:ee:ff, not this machine's 00:1a:2b:3c:4d:5e"}, 1},
        {"own MAC in another notation", kPinned, kPinned, "00-1A-2B-3C-4D-5E", "11:11:11:11:11:11",
         {AddressState::ok, "address healthy"}, 2},
        {"pinned probe times out", kPinned, kPinned, std::unexpected(Error("arp probe for 192.168.1.250 timed out")),
         "11:11:11:11:11:11", {AddressState::ok, "address healthy"}, 2},
        {"gateway silent", kPinned, kPinned, "", std::unexpected(Error("no reply from 192.168.1.1")),
         {AddressState::gatewayUnreachable, "gateway 192.168.1.1 did not answer ARP"}, 2},
        {"gateway answers empty", kPinned, kPinned, "", "",
         {AddressState::gatewayUnreachable, "gateway 192.168.1.1 did not answer ARP"}, 2},
        // Windows answers ARP for its own address itself: there its duplicate detection decides.
        {"the system found a duplicate", kPinned, kPinned, "", "11:11:11:11:11:11",
         {AddressState::conflict, "the system found another device using 192.168.1.250 (duplicate address)"}, 0, true},
        {"the system holds it alone: no probe of the own address", kPinned, kPinned, "aa:bb:cc:dd:ee:ff",
         "11:11:11:11:11:11", {AddressState::ok, "address healthy"}, 1, false},
        // `duplicate` is the pinned address's own row: Windows stops using a duplicate, and the
        // default route then leaves from another address (an automatic 169.254 one, say).
        {"the pin's own row is a duplicate while the adapter moved on: a conflict, not a changed address", kPinned,
         IPv4(169, 254, 12, 34), "", "",
         {AddressState::conflict, "the system found another device using 192.168.1.250 (duplicate address)"}, 0, true},
        {"the adapter still holds the pin as its own beside another address: not changed", kPinned,
         IPv4(192, 168, 1, 37), "aa:bb:cc:dd:ee:ff", "11:11:11:11:11:11", {AddressState::ok, "address healthy"}, 1, false},
        {"the adapter still holds the pin, the gateway silent", kPinned, IPv4(192, 168, 1, 37), "", "",
         {AddressState::gatewayUnreachable, "gateway 192.168.1.1 did not answer ARP"}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int probes = 0;
        auto probe = [&](IPv4 a) -> Result<std::string> {
            ++probes;
            return a == kGateway ? c.gatewayAnswer : c.pinnedAnswer;
        };
        EXPECT_EQ(evaluateAddressHealth(c.pinned, c.current, kGateway, kOwnMac, probe, c.duplicate), c.want);
        EXPECT_EQ(probes, c.probes);
    }
}

// Which row speaks for the pin: its own on the clinic adapter's interface when the system has it
// and has decided; else the adapter record's, but only when the adapter's address is the pin.
TEST(PinnedAddressDuplicate, Table) {
    const IPv4 automatic(169, 254, 12, 34);
    auto adapter = [](IPv4 ip, std::optional<bool> duplicate) {
        return AdapterInfo{.ifaceIndex = 7, .ip = ip, .prefixLen = 24, .gateway = kGateway, .addressDuplicate = duplicate};
    };
    using Row = Result<std::optional<std::uint32_t>>;
    const Row notAsked = std::unexpected(Error("address pinning is not supported on this build"));
    const struct Case {
        const char* name;
        IPAddress pinned;
        AdapterInfo adapter;
        Row row;
        std::optional<bool> duplicate;
    } cases[] = {
        {"the pin's row a duplicate, the adapter now on another address", kPinned, adapter(automatic, false), 2u, true},
        {"the pin's row preferred", kPinned, adapter(automatic, std::nullopt), 4u, false},
        {"the pin's row deprecated", kPinned, adapter(kPinned, std::nullopt), 3u, false},
        {"the pin's row still tentative: the record of the same address speaks", kPinned, adapter(kPinned, true), 1u, true},
        {"the interface does not carry the pin; the record is of the pin", kPinned, adapter(kPinned, false),
         std::optional<std::uint32_t>(), false},
        {"the row cannot be asked; the record is of the pin", kPinned, adapter(kPinned, true), notAsked, true},
        {"the row cannot be asked; the record is of another address", kPinned, adapter(automatic, true), notAsked,
         std::nullopt},
        {"the interface does not carry the pin, the adapter is elsewhere", kPinned, adapter(automatic, true),
         std::optional<std::uint32_t>(), std::nullopt},
        {"no pin", IPAddress(), adapter(kPinned, true), notAsked, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pinnedAddressDuplicate(c.pinned, c.adapter, c.row), c.duplicate);
    }
}

// The case Windows makes: another device takes the pinned address, Windows marks the address a
// duplicate and stops using it, and discovery finds the adapter on an automatic address. The pin's
// own row is asked for, on the adapter's interface, and the page and the watcher say "conflict".
TEST(CurrentAddressHealth, ReadsThePinnedAddressesOwnRow) {
    NetworkHooks hooks = portableNetworkHooks();
    test::TempDir state;
    ASSERT_TRUE(writePinnedAddress(state.path(), kPinned));
    hooks.discoverClinicAdapter = []() -> Result<AdapterInfo> {
        return AdapterInfo{.ifaceIndex = 7, .ip = IPv4(169, 254, 12, 34), .prefixLen = 16, .gateway = kGateway,
                           .mac = kOwnMac, .addressDuplicate = false};
    };
    std::vector<std::pair<std::int64_t, IPv4>> asked;
    std::optional<std::uint32_t> row = 2;  // IpDadStateDuplicate
    hooks.addressDadState = [&](std::int64_t iface, IPv4 address) -> Result<std::optional<std::uint32_t>> {
        asked.emplace_back(iface, address);
        return row;
    };
    hooks.arpProbe = [](IPv4) -> Result<std::string> { return std::string("11:11:11:11:11:11"); };
    EXPECT_EQ(currentAddressHealth(hooks, state.path()),
              (AddressHealth{AddressState::conflict, "the system found another device using 192.168.1.250 (duplicate address)"}));
    EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, IPv4>>{{7, kPinned}}));

    std::stop_source stop;
    stop.request_stop();
    test::LogCapture log;
    addressWatcherLoop(hooks, state.path(), stop.get_token(), log.fn(), 1ms);
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"address watcher: CONFLICT \u2014 the system found another device using "
                                                       "192.168.1.250 (duplicate address); the TVs will not reach this "
                                                       "machine until this is resolved"});

    row = std::nullopt;  // the interface no longer carries the pin at all: it moved
    EXPECT_EQ(currentAddressHealth(hooks, state.path()),
              (AddressHealth{AddressState::ipChanged, "pinned 192.168.1.250 but the adapter now has 169.254.12.34"}));
}

TEST(AddressHealth, EachStateHasItsWord) {
    for (auto [state, word] : {std::pair{AddressState::ok, "ok"}, std::pair{AddressState::conflict, "conflict"},
                               std::pair{AddressState::ipChanged, "ip-changed"},
                               std::pair{AddressState::gatewayUnreachable, "gateway-unreachable"},
                               std::pair{AddressState::unpinned, "unpinned"}, std::pair{AddressState::unknown, "unknown"}}) {
        EXPECT_EQ(addressStateWord(state), word);
    }
}

TEST(CurrentAddressHealth, AdapterBeforeRecord) {
    NetworkHooks hooks = portableNetworkHooks();
    test::TempDir state;
    EXPECT_EQ(currentAddressHealth(hooks, state.path()),
              (AddressHealth{AddressState::unknown, "address checks are not supported on this build"}));
    hooks.discoverClinicAdapter = []() -> Result<AdapterInfo> {
        return AdapterInfo{.ip = kPinned, .prefixLen = 24, .gateway = kGateway, .mac = kOwnMac};
    };
    EXPECT_EQ(currentAddressHealth(hooks, state.path()).state, AddressState::unpinned);
}

TEST(AddressWatcher, LogsEachChangeOfState) {
    NetworkHooks hooks = portableNetworkHooks();
    test::TempDir state;
    ASSERT_TRUE(writePinnedAddress(state.path(), kPinned));
    // The gateway answers in checks 1, 2 and 4; check 3 finds it silent; in checks 5 and 6 the adapter
    // holds other addresses, both ip-changed, so one line. Then the test stops it.
    auto checks = std::make_shared<std::atomic<int>>(0);
    std::stop_source stop;
    hooks.arpProbe = [checks](IPv4 a) -> Result<std::string> {
        if (a != kGateway) return std::string();
        const int n = ++*checks;
        if (n == 3) return std::unexpected(Error("no reply from 192.168.1.1"));
        return std::string("11:11:11:11:11:11");
    };
    auto discoveries = std::make_shared<std::atomic<int>>(0);
    hooks.discoverClinicAdapter = [discoveries, &stop]() -> Result<AdapterInfo> {
        const int n = ++*discoveries;
        if (n == 6) stop.request_stop();
        const IPv4 current = n < 5 ? kPinned : *IPv4::parse(n == 5 ? "192.168.1.37" : "192.168.1.38");
        return AdapterInfo{.ip = current, .prefixLen = 24, .gateway = kGateway, .mac = kOwnMac};
    };
    test::LogCapture log;
    addressWatcherLoop(hooks, state.path(), stop.get_token(), log.fn(), 10ms);
    EXPECT_EQ(checks->load(), 4);
    EXPECT_EQ(discoveries->load(), 6);
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{
                                  "address watcher: 192.168.1.250 is healthy",
                                  "address watcher: WARNING \u2014 gateway 192.168.1.1 did not answer ARP",
                                  "address watcher: 192.168.1.250 is healthy",
                                  "address watcher: WARNING \u2014 pinned 192.168.1.250 but the adapter now has "
                                  "192.168.1.37; update the serving-machine URL in HMIS or re-run -net-setup",
                              }));
}

TEST(AddressWatcher, StopDuringTheWaitEndsWithoutAnotherCheck) {
    NetworkHooks hooks = portableNetworkHooks();
    test::TempDir state;
    auto discoveries = std::make_shared<std::atomic<int>>(0);
    hooks.discoverClinicAdapter = [discoveries]() -> Result<AdapterInfo> {
        ++*discoveries;
        return std::unexpected(Error("address pinning is not supported on this build"));
    };
    test::LogCapture log;
    {
        // The watcher the server starts: ten minutes between checks, and gone with its owner.
        const std::jthread watcher = startAddressWatcher(hooks, state.path(), log.fn());
        while (discoveries->load() == 0) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(discoveries->load(), 1);
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"address watcher: address checks are not supported on this build"});
}

TEST(AddressWatcher, UnpinnedAndConflictLines) {
    NetworkHooks hooks = portableNetworkHooks();
    test::TempDir state;
    hooks.discoverClinicAdapter = []() -> Result<AdapterInfo> {
        return AdapterInfo{.ip = kPinned, .prefixLen = 24, .gateway = kGateway, .mac = kOwnMac};
    };
    hooks.arpProbe = [](IPv4) -> Result<std::string> { return std::string("aa:bb:cc:dd:ee:ff"); };
    std::stop_source stop;
    stop.request_stop();
    test::LogCapture log;
    addressWatcherLoop(hooks, state.path(), stop.get_token(), log.fn(), 1ms);
    ASSERT_TRUE(writePinnedAddress(state.path(), kPinned));
    addressWatcherLoop(hooks, state.path(), stop.get_token(), log.fn(), 1ms);
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{
        "address watcher: no pinned address recorded (the URL in HMIS can change on reboot)",
        "address watcher: CONFLICT \u2014 192.168.1.250 answers ARP as aa:bb:cc:dd:ee:ff, not this machine's "
        "00:1a:2b:3c:4d:5e; the TVs will not reach this machine until this is resolved",
    }));
}

}  // namespace
}  // namespace qms
