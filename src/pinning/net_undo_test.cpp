// Giving the network back over fake hooks and a fake firewall, in temporary folders standing in
// for the state folder and the shared one: what is set back, what is dropped, what the result
// file and the log say, and that nothing in the shared folder can start or steer it.
#include "pinning/net_undo.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "pinning/pinned_address.hpp"
#include "support/files.hpp"
#include "support/folder_way.hpp"
#include "support/format.hpp"
#include "support/log_file.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

IPv4 addr(std::string_view text) { return *IPv4::parse(text); }

const AdapterInfo kCarrying{.ifaceIndex = 12, .ifaceName = "Ethernet", .ip = addr("192.168.1.244"), .prefixLen = 24,
                           .gateway = addr("192.168.1.1"), .dns = {addr("192.168.1.1")}, .mac = "00:1a:2b:3c:4d:5e"};

// The adapter and what was done to it.
struct FakeNetwork {
    Result<AdapterInfo> adapter = kCarrying;
    std::optional<IPv4> rowFor;  // the address the adapter's interface holds a row for, besides its own
    Status revert = {};
    std::vector<std::int64_t> reverted;  // interface indexes set back to automatic addressing
    bool ruleThere = true;
    Status removeRule = {};
    std::vector<std::int64_t> rulesRemoved;

    NetworkHooks hooks() {
        NetworkHooks h = portableNetworkHooks();
        h.discoverClinicAdapter = [this] { return adapter; };
        h.addressDadState = [this](std::int64_t, IPv4 address) -> Result<std::optional<std::uint32_t>> {
            if (rowFor == address) return std::optional<std::uint32_t>(2);  // IpDadStateDuplicate
            return std::optional<std::uint32_t>();
        };
        h.revertToDHCP = [this](const AdapterInfo& a) {
            reverted.push_back(a.ifaceIndex);
            return revert;
        };
        h.firewallRulePresent = [this](std::int64_t) -> Result<bool> { return ruleThere; };
        return h;
    }
};

TEST(GivePinBack, EachWayTheAdapterMayBe) {
    const Error netsh("netsh interface ipv4 set address name=12 source=dhcp: exit status 1 (The requested operation "
                      "requires elevation.)");
    struct Case {
        const char* name;
        std::string pinned;  // the record, or none
        Result<AdapterInfo> adapter = kCarrying;
        std::optional<IPv4> rowFor = std::nullopt;
        Status revert = {};
        std::string want;  // the text after "ok ", or the error
        bool ok = true;
        bool reverted = false;
        bool recordKept = false;
    } cases[] = {
        {"nothing pinned: nothing touched", "", kCarrying, std::nullopt, {},
         "(no pinned address recorded; the adapter left as it is)"},
        {"the adapter carries the pin: set back, the record dropped", "192.168.1.244", kCarrying, std::nullopt, {},
         "192.168.1.244 given back: \"Ethernet\" is on automatic addressing (DHCP)", true, true},
        {"a pin the system found duplicated is still the adapter's own", "192.168.1.250", kCarrying, addr("192.168.1.250"), {},
         "192.168.1.250 given back: \"Ethernet\" is on automatic addressing (DHCP)", true, true},
        {"the address was changed since: the adapter is left, the record dropped", "192.168.1.250", kCarrying,
         std::nullopt, {},
         "(192.168.1.250 is no longer this machine's address: \"Ethernet\" has 192.168.1.244; the adapter left as it is)"},
        {"an IPv6 record is no adapter's IPv4 pin", "fd00::250", kCarrying, std::nullopt, {},
         "(fd00::250 is no longer this machine's address: \"Ethernet\" has 192.168.1.244; the adapter left as it is)"},
        {"no adapter to be found: the record kept for another try", "192.168.1.244",
         std::unexpected(Error("no LAN IPv4 found")), std::nullopt, {}, "discover clinic adapter: no LAN IPv4 found", false,
         false, true},
        {"the adapter cannot be set back: the record kept", "192.168.1.244", kCarrying, std::nullopt,
         std::unexpected(netsh), "set \"Ethernet\" back to automatic addressing: " + netsh.message(), false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir state;
        if (!c.pinned.empty()) {
            ASSERT_TRUE(writePinnedAddress(state.path(), *IPAddress::parse(c.pinned)));
        }
        FakeNetwork net;
        net.adapter = c.adapter;
        net.rowFor = c.rowFor;
        net.revert = c.revert;
        auto held = HeldFolder::open(state.path());
        ASSERT_TRUE(held);
        test::LogCapture log;
        auto given = givePinBack(net.hooks(), *held, log.fn());
        EXPECT_EQ(given ? *given : given.error().message(), c.want);
        EXPECT_EQ(given.has_value(), c.ok);
        EXPECT_EQ(net.reverted, c.reverted ? std::vector<std::int64_t>{12} : std::vector<std::int64_t>{});
        EXPECT_EQ(readPinnedAddress(state.path()).has_value(), c.recordKept);
    }
}

// The shared folder under a temporary %PUBLIC%.
class NetUndoTest : public ::testing::Test {
protected:
    test::TempDir pub, state;
    const Places places = placesFrom("", pub.path(), "", sys::tempDir());
    const std::string shared = joinPath({pub.path(), "Quorvela Media Server"});
    const std::string result = joinPath({shared, "net-undo-result.txt"});
    const SystemTime now = *parseRFC3339("2026-12-16T09:30:00Z");
    FakeNetwork net;

    NetUndoSteps steps() {
        return {net.hooks(),
                [this](std::int64_t port) {
                    net.rulesRemoved.push_back(port);
                    if (net.removeRule) net.ruleThere = false;
                    return net.removeRule;
                },
                [this] { return now; }, holdHandshakeFolder, openLogFile};
    }
    Settings settings() const { return Settings{.places = places, .stateDir = places.userStateDir}; }
    std::string stateLog() const { return readWholeFile(joinPath({state.path(), "media-server.log"})).value_or(""); }
};

TEST_F(NetUndoTest, ResultLinesAndWhatTheyComeTo) {
    const Error noRule("netsh advfirewall firewall delete rule name=Quorvela Media Server dir=in protocol=TCP "
                       "localport=9111: exit status 1 (No rules match the specified criteria.)");
    const Error denied("netsh advfirewall firewall delete rule name=Quorvela Media Server dir=in protocol=TCP "
                       "localport=9111: exit status 1 (The requested operation requires elevation.)");
    struct Case {
        const char* name;
        Status removeRule;
        bool ruleThereAfter;
        bool pinned;
        std::string firewall, address;
        bool done;
    } cases[] = {
        {"everything given back", {}, false, true, "ok (the rule for TCP 9111 removed)",
         "ok 192.168.1.244 given back: \"Ethernet\" is on automatic addressing (DHCP)", true},
        {"no rule was there, nothing pinned", std::unexpected(noRule), false, false, "ok (no rule for TCP 9111 was there)",
         "ok (no pinned address recorded; the adapter left as it is)", true},
        {"the rule could not be removed", std::unexpected(denied), true, true, "failed: " + denied.message(),
         "ok 192.168.1.244 given back: \"Ethernet\" is on automatic addressing (DHCP)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net = {};
        net.removeRule = c.removeRule;
        net.ruleThere = c.ruleThereAfter;
        if (c.pinned) {
            ASSERT_TRUE(writePinnedAddress(state.path(), addr("192.168.1.244")));
        }
        const bool done = doNetUndo({.stateDir = state.path(), .port = 9111, .token = "t0k3n"}, settings(), steps());
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(net.rulesRemoved, std::vector<std::int64_t>{9111});
        EXPECT_EQ(readWholeFile(result).value_or(""), fmt::format("at={}\nfirewall={}\naddress={}\ntoken=t0k3n\n",
                                                                  formatRFC3339(now), c.firewall, c.address));
        EXPECT_EQ(resultReportsAllDone(readWholeFile(result).value_or("")), c.done) << "as the asking side reads it";
        EXPECT_FALSE(readPinnedAddress(state.path()).has_value());
    }
    EXPECT_TRUE(test::has(stateLog(), "net-undo: done \u2014 \"Ethernet\" is on automatic addressing; the pinned record of "
                                      "192.168.1.244 dropped\n"))
        << stateLog();
    EXPECT_TRUE(test::has(stateLog(), "net-undo: the firewall rule could not be removed: " + denied.message() + "\n"));
}

// The shared folder is open to every account: a request planted there, however fresh and sound,
// names nothing the step acts on, and the step neither reads nor removes it. Only the command line
// (which the person approved at the prompt) says which folder and which port.
TEST_F(NetUndoTest, APlantedRequestSteersNothing) {
    test::TempDir theirs;
    ASSERT_TRUE(writePinnedAddress(theirs.path(), addr("192.168.1.244")));
    ASSERT_TRUE(writeNetSetupRequest(places, {.at = now, .stateDir = theirs.path(), .port = 445, .noPin = true}));
    const std::string request = joinPath({shared, "net-setup.request"});
    const std::string planted = readWholeFile(request).value_or("");
    ASSERT_TRUE(doNetUndo({.stateDir = state.path(), .port = 9333}, settings(), steps()));
    EXPECT_EQ(net.rulesRemoved, std::vector<std::int64_t>{9333}) << "never the request's 445";
    EXPECT_TRUE(net.reverted.empty()) << "nothing pinned in the command line's folder";
    EXPECT_TRUE(readPinnedAddress(theirs.path()).has_value()) << "the request's folder untouched";
    EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({theirs.path(), "media-server.log"}))));
    EXPECT_EQ(readWholeFile(request).value_or(""), planted) << "not consumed either: it is not this step's";
    EXPECT_EQ(readWholeFile(result).value_or("").find("token="), std::string::npos) << "no token given, none written";
}

// The step runs elevated: a link made of the shared folder is not followed, so no result is
// written wherever it leads, and a step that cannot report is no success.
TEST_F(NetUndoTest, ALinkedSharedFolderIsNotFollowed) {
    test::TempDir elsewhere;
    std::error_code ec;
    std::filesystem::create_directory_symlink(toPath(elsewhere.path()), toPath(shared), ec);
    if (ec) GTEST_SKIP() << "this system makes no links here";
    ASSERT_TRUE(writePinnedAddress(state.path(), addr("192.168.1.244")));
    EXPECT_FALSE(doNetUndo({.stateDir = state.path(), .port = 9111, .token = "t"}, settings(), steps()));
    EXPECT_TRUE(std::filesystem::is_empty(toPath(elsewhere.path())));
    EXPECT_TRUE(test::has(stateLog(), "net-undo: the handshake folder " + shared +
                                          " is a link (a junction or symbolic link); not using it\n"))
        << stateLog();
    EXPECT_EQ(net.reverted, std::vector<std::int64_t>{12}) << "the work is still done; only the report has nowhere to go";
}

TEST(NetUndoArguments, TheStepsOwnFlagAndTheCommandLinesValues) {
    EXPECT_EQ(netUndoArguments({.stateDir = "C:\\Clinic Data\\state", .port = 9111, .logDir = "C:\\Logs", .noPin = true,
                                .token = "ab12"}),
              (std::vector<std::string>{"-net-undo", "-statedir", "C:\\Clinic Data\\state", "-port", "9111", "-logdir",
                                        "C:\\Logs", "-net-setup-token", "ab12"}));
    EXPECT_EQ(netUndoArguments({}), std::vector<std::string>{"-net-undo"});
}

}  // namespace
}  // namespace qms
