// Pinning over fake hooks, a scripted ARP network and a fake clock: every path, in no real time.
#include "pinning/pin_address.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "pinning/pinned_address.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

IPv4 ip(std::string_view text) { return *IPv4::parse(text); }

const AdapterInfo kAdapter{.ifaceIndex = 12, .ifaceName = "Ethernet", .ip = ip("192.168.1.57"), .prefixLen = 24,
                           .gateway = ip("192.168.1.1"), .dns = {ip("192.168.1.1"), ip("8.8.8.8")},
                           .mac = "00:1a:2b:3c:4d:5e"};

struct Case {
    const char* name;
    std::string pinnedBefore;              // the record before, or none
    bool discoverable = true;
    bool gatewayBeforeApply = true;        // answers the check that ARP works
    bool gatewayAfterApply = true;         // answers once the static address is set
    std::set<std::string> devices = {"192.168.1.243"};  // other addresses that answer ARP
    Status apply = {};
    Status revert = {};
    Status flush = {};                     // clearing the ARP cache after the apply
    bool stateUnwritable = false;
    std::string want;                      // the address, or the error text
    std::vector<std::string> log;
    bool applied = true;
    bool reverted = false;
    int probesAfterApply = 1;
    int discoveries = 1;
    std::optional<std::string> recordAfter;  // when not the result's address (or none on an error)
};

TEST(PinAddress, EveryPath) {
    const Error netshFailed("netsh interface ipv4 set address name=12 static 192.168.1.244 255.255.255.0 "
                            "192.168.1.1: exit status 1 (The parameter is incorrect.)");
    const std::string adapterLine = "pin-address: adapter \"Ethernet\" (index 12) currently 192.168.1.57/24, gateway 192.168.1.1";
    const std::string selected = "pin-address: selected 192.168.1.244 (nothing answered an ARP probe)";
    const std::string done = "pin-address: done \u2014 192.168.1.244 is static on \"Ethernet\" (/ 24, gateway 192.168.1.1, DNS copied from DHCP)";
    const std::string reverting = "pin-address: gateway 192.168.1.1 did not answer after pinning; reverting to DHCP";
    std::set<std::string> everyone;
    for (int o = 2; o < 255; ++o) everyone.insert("192.168.1." + std::to_string(o));

    const std::string afresh = "pin-address: the pinned address 192.168.1.57 is ";
    const Case cases[] = {
        {.name = "a sound pin is kept: nothing touched", .pinnedBefore = "192.168.1.57", .want = "192.168.1.57",
         .log = {"pin-address: already pinned at 192.168.1.57"}, .applied = false, .probesAfterApply = 0},
        {.name = "a pin that cannot be judged (no adapter) is kept", .pinnedBefore = "192.168.1.250", .discoverable = false,
         .want = "192.168.1.250", .log = {"pin-address: already pinned at 192.168.1.250"}, .applied = false,
         .probesAfterApply = 0},
        {.name = "a pin the adapter no longer has is chosen afresh", .pinnedBefore = "192.168.1.250", .want = "192.168.1.244",
         .log = {"pin-address: the pinned address 192.168.1.250 is ip-changed (pinned 192.168.1.250 but the adapter now "
                 "has 192.168.1.57); choosing afresh",
                 adapterLine, selected, done},
         .discoveries = 2},
        {.name = "a pin another device answers for is chosen afresh", .pinnedBefore = "192.168.1.57",
         .devices = {"192.168.1.57", "192.168.1.243"}, .want = "192.168.1.244",
         .log = {afresh + "conflict (192.168.1.57 answers ARP as aa:bb:cc:dd:ee:ff, not this machine's 00:1a:2b:3c:4d:5e); "
                          "choosing afresh",
                 adapterLine, selected, done},
         .discoveries = 2},
        {.name = "a pin whose gateway went silent is chosen afresh, which ARP then stops", .pinnedBefore = "192.168.1.57",
         .gatewayBeforeApply = false, .want = "ARP probing does not work here: gateway 192.168.1.1 did not answer",
         .log = {afresh + "gateway-unreachable (gateway 192.168.1.1 did not answer ARP); choosing afresh", adapterLine},
         .applied = false, .probesAfterApply = 0, .discoveries = 2, .recordAfter = "192.168.1.57"},
        {.name = "the gateway answers the first probe after the apply", .want = "192.168.1.244",
         .log = {adapterLine, selected, done}},
        {.name = "the gateway stays silent: revert", .gatewayAfterApply = false,
         .want = "gateway unreachable after pinning; reverted to DHCP", .log = {adapterLine, selected, reverting},
         .reverted = true, .probesAfterApply = 90},
        {.name = "the revert fails too", .gatewayAfterApply = false, .revert = std::unexpected(Error("netsh: exit status 1")),
         .want = "gateway unreachable after pinning and the DHCP revert failed too: netsh: exit status 1",
         .log = {adapterLine, selected, reverting}, .reverted = true, .probesAfterApply = 90},
        {.name = "the record cannot be written: still pinned", .stateUnwritable = true, .want = "192.168.1.244",
         .log = {adapterLine, selected, "pin-address: could not record 192.168.1.244: ", done}},
        {.name = "no free candidate: the adapter is not touched", .devices = everyone,
         .want = "no free candidate found in 192.168.1.0/24", .log = {adapterLine}, .applied = false, .probesAfterApply = 0},
        {.name = "the apply fails: no revert", .apply = std::unexpected(netshFailed),
         .want = "apply static address: " + netshFailed.message(), .log = {adapterLine, selected}, .probesAfterApply = 0},
        {.name = "the ARP cache cannot be cleared: said, and the check goes on",
         .flush = std::unexpected(Error("FlushIpNetTable2: access denied")), .want = "192.168.1.244",
         .log = {adapterLine, selected,
                 "pin-address: could not clear the ARP cache of \"Ethernet\" (FlushIpNetTable2: access denied); an "
                 "answer the gateway gave before the change may still count",
                 done}},
        {.name = "ARP does not work here: nothing is chosen or applied", .gatewayBeforeApply = false,
         .want = "ARP probing does not work here: gateway 192.168.1.1 did not answer", .log = {adapterLine},
         .applied = false, .probesAfterApply = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkHooks hooks = portableNetworkHooks();
        test::TempDir tmp;
        std::string stateDir = joinPath({tmp.path(), "state"});
        if (c.stateUnwritable) stateDir = tmp.write("state", "a file where the folder should be");
        if (!c.pinnedBefore.empty()) {
            ASSERT_TRUE(writePinnedAddress(stateDir, ip(c.pinnedBefore)));
        }

        bool applied = false, reverted = false, flushed = false;
        int discoveries = 0, probesAfterApply = 0;
        hooks.discoverClinicAdapter = [&]() -> Result<AdapterInfo> {
            ++discoveries;
            if (!c.discoverable) return std::unexpected(Error("no LAN IPv4 found"));
            return kAdapter;
        };
        hooks.applyStaticAddress = [&](const AdapterInfo& a, IPv4 address) -> Status {
            EXPECT_EQ(a.ifaceIndex, 12);
            EXPECT_EQ(address, ip("192.168.1.244"));
            applied = true;
            return c.apply;
        };
        hooks.flushNeighbours = [&](const AdapterInfo& a) -> Status {
            EXPECT_TRUE(applied) << "after the address changed";
            EXPECT_EQ(a.ifaceIndex, 12);
            flushed = true;
            return c.flush;
        };
        hooks.revertToDHCP = [&](const AdapterInfo&) -> Status {
            reverted = true;
            return c.revert;
        };
        auto elapsed = std::chrono::milliseconds(0);
        const auto start = std::chrono::steady_clock::now();
        Clock clock{[&] { return start + elapsed; }, [&](std::chrono::milliseconds d) { elapsed += d; }};
        hooks.arpProbe = [&](IPv4 a) -> Result<std::string> {
            if (applied) ++probesAfterApply;
            const bool gateway = a == kAdapter.gateway;
            // A cached answer from before the change must not pass the gateway check.
            if (applied && gateway) EXPECT_TRUE(flushed) << "the ARP cache is cleared before the gateway is asked again";
            const bool answers = gateway ? (applied ? c.gatewayAfterApply : c.gatewayBeforeApply) : c.devices.contains(a.text());
            if (!answers) return std::unexpected(Error("arp probe for " + a.text() + " timed out"));
            return std::string("aa:bb:cc:dd:ee:ff");
        };
        test::LogCapture log;

        auto result = pinAddress(hooks, stateDir, log.fn(), clock);

        EXPECT_EQ(result ? result->text() : result.error().message(), c.want);
        auto lines = log.snapshot();
        ASSERT_EQ(lines.size(), c.log.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].starts_with(c.log[i])) << lines[i];
        }
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(reverted, c.reverted);
        EXPECT_EQ(probesAfterApply, c.probesAfterApply);
        EXPECT_EQ(discoveries, c.discoveries);
        if (c.reverted) {
            EXPECT_EQ(elapsed, kGatewayCheckWindow) << "probes 0.5 s apart until the window closes";
        }
        const auto record = readPinnedAddress(stateDir);
        const std::string wantRecord = c.recordAfter ? *c.recordAfter : result && !c.stateUnwritable ? c.want : "";
        EXPECT_EQ(record ? record->text() : "", wantRecord);
    }
}

// The elevated step keeps its record in a folder the installing account controls: the folder is
// held along its way before anything is changed, so a link at any level of it changes nothing of
// the network and puts nothing where it leads.
TEST(PinAddress, TheElevatedStepPinsThroughItsHeldStateFolder) {
    NetworkHooks hooks = portableNetworkHooks();
    int discoveries = 0;
    bool applied = false;
    AdapterInfo adapter = kAdapter;
    hooks.discoverClinicAdapter = [&]() -> Result<AdapterInfo> {
        ++discoveries;
        return adapter;
    };
    hooks.applyStaticAddress = [&](const AdapterInfo&, IPv4 address) -> Status {
        applied = true;
        adapter.ip = address;
        return {};
    };
    hooks.flushNeighbours = [](const AdapterInfo&) -> Status { return {}; };
    hooks.arpProbe = [](IPv4 a) -> Result<std::string> {
        if (a == kAdapter.gateway || a == ip("192.168.1.243")) return std::string("aa:bb:cc:dd:ee:ff");
        return std::unexpected(Error("timed out"));
    };
    test::TempDir tmp, theirs;
    const std::string state = joinPath({tmp.path(), "local", "Quorvela Media Server"});
    auto pinned = pinAddressInHeldFolder(hooks, state, [](std::string_view) {}, systemClock());
    ASSERT_TRUE(pinned) << pinned.error().message();
    EXPECT_EQ(pinned->text(), "192.168.1.244");
    EXPECT_EQ(readPinnedAddress(state).value_or(IPAddress()).text(), "192.168.1.244") << "the levels made, the record in place";
    auto again = pinAddressInHeldFolder(hooks, state, [](std::string_view) {}, systemClock());
    ASSERT_TRUE(again);
    EXPECT_EQ(discoveries, 2) << "a record read through the held folder is the pin, judged on the adapter";
    EXPECT_EQ(again.value_or(IPAddress()).text(), "192.168.1.244");

    const std::string linked = joinPath({tmp.path(), "linked"});
    std::error_code ec;
    std::filesystem::create_directory_symlink(toPath(theirs.path()), toPath(linked), ec);
    if (ec) GTEST_SKIP() << "this system makes no links here";
    applied = false;
    auto refused = pinAddressInHeldFolder(hooks, joinPath({linked, "Quorvela Media Server"}), [](std::string_view) {}, systemClock());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "state folder: " + linked + " is a link (a junction or symbolic link), which may lead anywhere");
    EXPECT_EQ(discoveries, 2) << "nothing examined";
    EXPECT_FALSE(applied) << "nothing changed";
    EXPECT_TRUE(std::filesystem::is_empty(toPath(theirs.path()))) << "nothing made where the link leads";
}

TEST(PinAddress, DiscoveryFailureIsWrapped) {
    test::TempDir state;
    auto result = pinAddress(portableNetworkHooks(), state.path(), [](std::string_view) {}, systemClock());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "discover clinic adapter: address pinning is not supported on this build");
}

}  // namespace
}  // namespace qms
