// The network setup's handshake over temporary folders, with fake firewall, pinning, prompt and
// clock: the files' formats, the setup step's result lines, and the wait for them.
#include "pinning/net_setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "pinning/elevation.hpp"
#include "pinning/pinned_address.hpp"
#include "support/files.hpp"
#include "support/format.hpp"
#include "support/log_file.hpp"
#include "support/text.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;

SystemTime at(std::string_view rfc3339) { return *parseRFC3339(rfc3339); }

TEST(RFC3339, ParsesStrictlyAndFormatsLocalTimeWithItsOffset) {
    EXPECT_EQ(at("2025-03-01T10:15:30+03:00"), at("2025-03-01T07:15:30Z"));
    EXPECT_EQ(at("2025-03-01T07:15:30.250Z") - at("2025-03-01T07:15:30Z"), 250ms);
    EXPECT_EQ(at("1970-01-01T00:00:00Z").time_since_epoch(), SystemTime::duration::zero());
    for (std::string_view bad : {"2025-03-01 10:15:30Z", "2025-03-01T10:15:30", "2025-02-30T10:15:30Z",
                                 "2025-03-01T24:00:00Z", "2025-03-01T10:15:30+0300", "2025-03-01T10:15:30Z ",
                                 "25-03-01T10:15:30Z", "",
                                 // Beyond what the nanosecond clock holds: they would wrap to other moments.
                                 "1600-01-01T00:00:00Z", "1677-01-01T00:00:00Z", "2263-01-01T00:00:00Z",
                                 "9999-12-31T23:59:59Z", "0000-01-01T00:00:00Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseRFC3339(bad));
    }
    EXPECT_LT(at("1678-01-01T00:00:00Z"), at("1970-01-01T00:00:00Z"));
    EXPECT_GT(at("2262-01-01T00:00:00Z"), at("2200-01-01T00:00:00Z"));
    const SystemTime now = std::chrono::time_point_cast<std::chrono::seconds>(systemWallClock()());
    const std::string text = formatRFC3339(now);
    EXPECT_EQ(parseRFC3339(text), now) << text;
}

TEST(NetSetupRequest, ParsingAndFreshness) {
    const SystemTime now = at("2025-03-01T10:15:30Z");
    struct Case { const char* name; std::string text; bool fresh; std::string stateDir; std::int64_t port; bool noPin; }
    cases[] = {
        {"as written", "at=2025-03-01T10:14:30Z\nstatedir=C:\\Clinic Data\\state\nport=9111\nno-pin=1\n", true,
         "C:\\Clinic Data\\state", 9111, true},
        {"CR LF lines", "at=2025-03-01T10:14:30Z\r\nstatedir=C:\\s\r\nport=9111\r\nno-pin=1\r\n", true, "C:\\s", 9111, true},
        {"11 minutes old", "at=2025-03-01T10:04:30Z\nport=9111\n", false, "", 9111, false},
        {"exactly 10 minutes old", "at=2025-03-01T10:05:30Z\n", true, "", 0, false},
        {"a minute ahead (clocks differ a little)", "at=2025-03-01T12:16:30+02:00\n", true, "", 0, false},
        {"exactly two minutes ahead", "at=2025-03-01T10:17:30Z\n", true, "", 0, false},
        {"further ahead would stay armed for good", "at=2025-03-01T10:17:31Z\n", false, "", 0, false},
        {"stamped in 2200", "at=2200-01-01T00:00:00Z\n", false, "", 0, false},
        {"stamped before the clock's range", "at=1600-01-01T00:00:00Z\n", false, "", 0, false},
        {"stamped at the clock's first year", "at=1678-01-01T00:00:00Z\n", false, "", 0, false},
        {"stamped at the clock's last year", "at=2262-01-01T00:00:00Z\n", false, "", 0, false},
        {"no time at all", "statedir=x\nport=1\n", false, "x", 1, false},
        {"no port line: port 0", "at=2025-03-01T10:15:00Z\nno-pin=0\n", true, "", 0, false},
        {"no-pin=true does not skip", "at=2025-03-01T10:15:00Z\nno-pin=true\n", true, "", 0, false},
        {"a blank before = is another key", "at=2025-03-01T10:15:00Z\nport =80\nno-pin =1\n", true, "", 0, false},
        {"later lines win, unless they do not parse",
         "at=2025-03-01T10:15:00Z\nport=80\nport=81\nport=x\nat=yesterday\nstatedir=a\nstatedir=b=c\n", true, "b=c", 81, false},
        {"junk lines are passed over", "hello\n\nat=2025-03-01T10:15:00Z\n=1\n", true, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NetSetupRequest r = parseNetSetupRequest(c.text);
        EXPECT_EQ(isFreshNetSetupRequest(r, now), c.fresh);
        EXPECT_EQ(r.stateDir, c.stateDir);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.noPin, c.noPin);
    }
}

// The handshake folder under a temporary %PUBLIC%.
class HandshakeTest : public ::testing::Test {
protected:
    test::TempDir pub, state;
    const Places places = placesFrom("", pub.path(), "", sys::tempDir());
    std::string request = joinPath({pub.path(), "Quorvela Media Server", "net-setup.request"});
    std::string result = joinPath({pub.path(), "Quorvela Media Server", "net-setup-result.txt"});

    // Steps that note the firewall's port and pin nothing.
    static NetSetupSteps recordingSteps(std::int64_t& portAsked, SystemTime now) {
        return {[&portAsked](std::int64_t port) -> Status {
                    portAsked = port;
                    return {};
                },
                [](std::string_view, const LogFn&) -> Result<IPAddress> { return IPAddress(); },
                [now] { return now; },
                holdHandshakeFolder,
                openLogFile};
    }
    // The real handshake folder and log file, in the test's folders.
    static NetSetupSteps withFolders(NetSetupSteps steps) {
        steps.holdFolder = holdHandshakeFolder;
        steps.openLog = openLogFile;
        return steps;
    }
    // The settings of a -net-setup run with these places and nothing given.
    Settings settings() const { return Settings{.places = places, .stateDir = places.userStateDir}; }
    // The command line of an elevated step that skips the pin and keeps its state here.
    NetSetupCommand commandLine(std::int64_t port) const {
        return {.stateDir = state.path(), .port = port, .noPin = true};
    }
};

TEST_F(HandshakeTest, RequestWrittenReadAndCleared) {
    const SystemTime now = systemWallClock()();
    ASSERT_TRUE(writeNetSetupRequest(places, {.at = now, .stateDir = state.path(), .port = 9111, .noPin = true}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(toPath(parentFolder(request)))) {
        names.push_back(fromPath(entry.path().filename()));
    }
    EXPECT_EQ(names, std::vector<std::string>{"net-setup.request"}) << "no temporary file is left";
    auto text = readWholeFile(request);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "at=" + formatRFC3339(now) + "\nstatedir=" + state.path() + "\nport=9111\nno-pin=1\n")
        << "the four lines, and no token: every account can read this file";
    auto read = readNetSetupRequest(places, now);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->port, 9111);
    EXPECT_TRUE(read->noPin);
    EXPECT_FALSE(readNetSetupRequest(places, now + 11min)) << "stale";
    EXPECT_TRUE(std::filesystem::exists(toPath(request))) << "reading changes nothing";
    clearNetSetupRequest(places);
    EXPECT_FALSE(std::filesystem::exists(toPath(request)));
    EXPECT_EQ(netSetupResultPath(places), result);
}

// The handshake folder is open to every account: what a request says is acted on elevated only
// when it names a folder on this machine and a real port.
TEST(NetSetupRequest, OnlyLocalFoldersAndRealPortsAreActedOn) {
    struct Case { const char* path; PathStyle style; bool local; } paths[] = {
        {"C:\\Users\\reception\\AppData\\Local\\Quorvela Media Server", PathStyle::windows, true},
        {"D:/state", PathStyle::windows, true},
        {"\\\\host\\share\\state", PathStyle::windows, false},
        {"//host/share/state", PathStyle::windows, false},
        {"\\\\?\\C:\\state", PathStyle::windows, false},
        {"\\\\.\\pipe\\x", PathStyle::windows, false},
        {"C:state", PathStyle::windows, false},
        {"\\state", PathStyle::windows, false},
        {"state", PathStyle::windows, false},
        {"", PathStyle::windows, false},
        {"/var/lib/state", PathStyle::posix, true},
        {"state", PathStyle::posix, false},
        {"", PathStyle::posix, false},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isLocalAbsolutePath(c.path, c.style), c.local);
    }
    const std::string local = kIsWindows ? "C:\\state" : "/var/lib/state";
    const std::string share = kIsWindows ? "\\\\host\\x" : "state";
    EXPECT_TRUE(checkNetSetupRequest({std::nullopt, local, 9111}));
    EXPECT_TRUE(checkNetSetupRequest({std::nullopt, local, 1}));
    EXPECT_TRUE(checkNetSetupRequest({std::nullopt, local, 65535}));
    for (std::int64_t port : {0, -1, 65536, 1 << 20}) {
        auto refused = checkNetSetupRequest({std::nullopt, local, port});
        ASSERT_FALSE(refused) << port;
        EXPECT_EQ(refused.error().message(), fmt::format("its port {} is not one from 1 to 65535", port));
    }
    auto unc = checkNetSetupRequest({std::nullopt, share, 9111});
    ASSERT_FALSE(unc);
    EXPECT_EQ(unc.error().message(), "its state folder " + quoteText(share) + " is not an absolute folder on this machine");
}

TEST(QuoteArgs, OneArgumentEach) {
    EXPECT_EQ(quoteArgs({"-net-setup", "-statedir", "C:\\Clinic Data\\state", "-port", "9111"}),
              (std::vector<std::string>{"-net-setup", "-statedir", "\"C:\\Clinic Data\\state\"", "-port", "9111"}));
    EXPECT_EQ(quoteArgs({""}), std::vector<std::string>{"\"\""});
    EXPECT_EQ(quoteArgs({"say \"hi\""}), std::vector<std::string>{"\"say \\\"hi\\\"\""});
    EXPECT_EQ(quoteArgs({"a\"b"}), std::vector<std::string>{"\"a\\\"b\""}) << "a quote alone is enclosed too";
    EXPECT_EQ(quoteArgs({"C:\\Clinic Data\\"}), std::vector<std::string>{"\"C:\\Clinic Data\\\\\""})
        << "a trailing backslash must not swallow the closing quote";
    EXPECT_EQ(quoteArgs({"C:\\state\\"}), std::vector<std::string>{"C:\\state\\"}) << "unquoted: left alone";
}

TEST_F(HandshakeTest, SummaryForStaff) {
    struct Case { const char* name; std::string file; std::string summary; } cases[] = {
        {"full success", "at=2025-03-01T10:15:30Z\nfirewall=ok (TCP 9111 allowed)\npin=ok 192.168.1.250\n",
         "Firewall: OK \u2014 (TCP 9111 allowed)\nAddress: OK \u2014 192.168.1.250"},
        {"pin skipped", "at=x\nfirewall=ok (TCP 9111 allowed)\npin=skipped (-no-pin)\n",
         "Firewall: OK \u2014 (TCP 9111 allowed)\nAddress: skipped (-no-pin)"},
        {"pin failed, \"ok \" inside the error", "at=x\nfirewall=failed: netsh advfirewall: exit status 1 (\nAccess denied.)\n"
         "pin=failed: gateway unreachable after pinning and the DHCP revert failed too: link ok but silent\n",
         "Firewall: failed: netsh advfirewall: exit status 1 (\nAccess denied.)\nAddress: failed: gateway unreachable "
         "after pinning and the DHCP revert failed too: link OK \u2014 but silent"},
        {"the network given back",
         "at=x\nfirewall=ok (the rule for TCP 9111 removed)\naddress=ok 192.168.1.250 given back: \"Ethernet\" is on "
         "automatic addressing (DHCP)\ntoken=t\n",
         "Firewall: OK \u2014 (the rule for TCP 9111 removed)\nAddress: OK \u2014 192.168.1.250 given back: \"Ethernet\" "
         "is on automatic addressing (DHCP)"},
        {"\"address=\" is named only at a line's start",
         "at=x\nfirewall=ok (no rule for TCP 9111 was there)\naddress=failed: set mode address=static: exit status 1\n",
         "Firewall: OK \u2014 (no rule for TCP 9111 was there)\nAddress: failed: set mode address=static: exit status 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sys::makeDirs(joinPath({pub.path(), "Quorvela Media Server"})));
        ASSERT_TRUE(writeWholeFile(result, c.file));
        EXPECT_EQ(summarizeNetSetup(result), c.summary);
    }
    EXPECT_EQ(summarizeNetSetup(joinPath({pub.path(), "missing.txt"})), "(no details were written; see the setup page)");
}

// What the program that started a step reads from its result: done only when every outcome is.
TEST(NetStepResult, AllDoneOnlyWhenEveryOutcomeIs) {
    struct Case { const char* name; std::string text; bool done; } cases[] = {
        {"set up", "at=x\nfirewall=ok (TCP 9111 allowed)\npin=ok 192.168.1.244\ntoken=t\n", true},
        {"the pin skipped, as -no-pin asked", "at=x\nfirewall=ok (TCP 9111 allowed)\npin=skipped (-no-pin)\n", true},
        {"CR LF lines", "at=x\r\nfirewall=ok (TCP 9111 allowed)\r\npin=ok 10.0.0.1\r\n", true},
        {"the pin failed", "at=x\nfirewall=ok (TCP 9111 allowed)\npin=failed: no free candidate found in 10.0.0.0/24\n", false},
        {"the firewall failed", "at=x\nfirewall=failed: netsh: exit status 1 (\nAccess denied.)\npin=ok 10.0.0.1\n", false},
        {"given back", "at=x\nfirewall=ok (the rule for TCP 9111 removed)\naddress=ok (no pinned address recorded)\n", true},
        {"not given back", "at=x\nfirewall=ok (the rule for TCP 9111 removed)\naddress=failed: discover clinic adapter: x\n",
         false},
        {"an error's own lines do not speak for an outcome",
         "at=x\nfirewall=ok (TCP 9111 allowed)\npin=failed: netsh: exit status 1 (\npin=ok 10.0.0.1)\n", false},
        {"a skip is done only as -no-pin's", "at=x\nfirewall=ok (TCP 9111 allowed)\npin=skipped because\n", false},
        {"no outcome at all", "at=x\ntoken=t\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultReportsAllDone(c.text), c.done);
    }
}

// The answer staff are shown and the exit status comes from is the text that carries the token,
// read once; any other text, or none, is no report.
TEST(NetStepResult, TheAnswerIsTheTextThatCarriesTheToken) {
    const std::string done = "at=x\nfirewall=ok (TCP 9111 allowed)\npin=skipped (-no-pin)\n";
    const std::string noDetails = "(no details were written; see the setup page)";
    struct Case { const char* name; Result<std::string> text; std::string token; std::string summary; bool done; } cases[] = {
        {"ours", done + "token=c0ffee\n", "c0ffee",
         "Firewall: OK \u2014 (TCP 9111 allowed)\nAddress: skipped (-no-pin)", true},
        {"ours, a failure", "at=x\nfirewall=failed: x\npin=ok 10.0.0.1\ntoken=c0ffee\n", "c0ffee",
         "Firewall: failed: x\nAddress: OK \u2014 10.0.0.1", false},
        {"no token line", done, "c0ffee", noDetails, false},
        {"another token", done + "token=c0ffee0\n", "c0ffee", noDetails, false},
        {"a token inside an error's text is not the line", "at=x\nfirewall=ok\npin=failed: (token=c0ffee)\n", "c0ffee",
         noDetails, false},
        {"no token asked for", done + "token=\n", "", noDetails, false},
        {"no file", std::unexpected(Error("open: no such file")), "c0ffee", noDetails, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NetStepAnswer answer = netStepAnswer(c.text, c.token);
        EXPECT_EQ(answer.summary, c.summary);
        EXPECT_EQ(answer.allDone, c.done);
    }
}

// What the step falls back on when the command line leaves a value out.
const Settings kDefaults{.stateDir = "C:\\default"};

// The request lies where every account can write: it names nothing the step acts on, with the
// installer's token on the command line or without one (-net-setup run by hand), and each of its
// values that differs is logged.
TEST(NetSetupValues, OnlyTheCommandLineAndTheDefaultsCount) {
    const NetSetupRequest planted{at("2025-03-01T10:15:30Z"), "C:\\evil", 445, true};
    const std::string folderNamed = "net-setup: the request names the state folder \"C:\\\\evil\" but the command line "
                                    "\"C:\\\\state\"; using the command line's";
    const std::string folderDefault = "net-setup: the request names the state folder \"C:\\\\evil\"; a folder is never "
                                      "taken from the request, using \"C:\\\\default\"";
    const std::string portDefault = "net-setup: the request names port 445; a port is never taken from the request, "
                                    "using 9111 (-port names another)";
    const std::string pinDefault = "net-setup: the request skips the pin; that is never taken from the request, and "
                                   "without -no-pin the address is pinned";
    struct Case {
        const char* name;
        NetSetupCommand command;
        std::optional<NetSetupRequest> request;
        std::string stateDir, logDir;
        std::int64_t port;
        bool noPin;
        std::string token;
        std::vector<std::string> notes;
    } cases[] = {
        {"the installer's command line, a planted request",
         {.stateDir = "C:\\state", .port = 9111, .token = "approved"}, planted, "C:\\state", "C:\\state", 9111, false,
         "approved",
         {folderNamed, "net-setup: the request names port 445 but the command line 9111; using the command line's",
          pinDefault}},
        {"the installer's command line with -no-pin and -logdir, the request agreeing",
         {.stateDir = "C:\\state", .port = 9111, .logDir = "C:\\logs", .noPin = true, .token = "approved"},
         NetSetupRequest{at("2025-03-01T10:15:30Z"), "C:\\state", 9111, true}, "C:\\state", "C:\\logs", 9111, true,
         "approved", {}},
        {"a token alone: the defaults, not the request", {.token = "approved"}, planted, "C:\\default", "C:\\default", 9111,
         false, "approved", {folderDefault, portDefault, pinDefault}},
        {"by hand, bare: the defaults", {}, planted, "C:\\default", "C:\\default", 9111, false, "",
         {folderDefault, portDefault, pinDefault}},
        {"by hand with -port and -no-pin", {.port = 9333, .noPin = true}, planted, "C:\\default", "C:\\default", 9333, true,
         "", {folderDefault, "net-setup: the request names port 445 but the command line 9333; using the command line's"}},
        {"by hand with -no-pin=false", {.noPin = false}, planted, "C:\\default", "C:\\default", 9111, false, "",
         {folderDefault, portDefault,
          "net-setup: the request skips the pin but the command line does not; using the command line's"}},
        {"a state folder given empty stands for the default", {.stateDir = ""}, planted, "C:\\default", "C:\\default", 9111,
         false, "",
         {"net-setup: the request names the state folder \"C:\\\\evil\" but the command line \"C:\\\\default\"; using the "
          "command line's",
          portDefault, pinDefault}},
        {"no request", {.port = 8080}, std::nullopt, "C:\\default", "C:\\default", 8080, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NetSetupValues v = netSetupValues(c.command, kDefaults, c.request);
        EXPECT_EQ(v.stateDir, c.stateDir);
        EXPECT_EQ(v.logDir, c.logDir);
        EXPECT_EQ(v.port, c.port);
        EXPECT_EQ(v.noPin, c.noPin);
        EXPECT_EQ(v.token, c.token) << "a token comes only from the command line";
        EXPECT_EQ(v.notes, c.notes);
    }
}

TEST_F(HandshakeTest, SetupStepResultLines) {
    const Error denied("netsh advfirewall firewall add rule name=Quorvela Media Server dir=in action=allow protocol=TCP "
                       "localport=9111: exit status 1 (The requested operation requires elevation.)");
    struct Case {
        const char* name;
        Status firewall;
        bool noPin;
        Result<IPAddress> pin;
        std::vector<std::string> lines;
        bool done;                           // what the step returns: every outcome done
        Result<bool> blocksCleared = false;  // what removing this program's block rules did
    } cases[] = {
        {"all well", {}, false, IPAddress(*IPv4::parse("192.168.1.244")),
         {"firewall=ok (TCP 9111 allowed)", "pin=ok 192.168.1.244"}, true},
        {"pin skipped, as asked", {}, true, IPAddress(), {"firewall=ok (TCP 9111 allowed)", "pin=skipped (-no-pin)"}, true},
        {"pin failed", {}, false, std::unexpected(Error("gateway unreachable after pinning; reverted to DHCP")),
         {"firewall=ok (TCP 9111 allowed)", "pin=failed: gateway unreachable after pinning; reverted to DHCP"}, false},
        {"firewall failed, pin still runs", std::unexpected(denied), false, IPAddress(*IPv4::parse("192.168.1.244")),
         {"firewall=failed: " + denied.message(), "pin=ok 192.168.1.244"}, false},
        {"firewall failed, pin skipped", std::unexpected(denied), true, IPAddress(),
         {"firewall=failed: " + denied.message(), "pin=skipped (-no-pin)"}, false},
        {"both failed", std::unexpected(denied), false, std::unexpected(Error("discover clinic adapter: no LAN IPv4 found")),
         {"firewall=failed: " + denied.message(), "pin=failed: discover clinic adapter: no LAN IPv4 found"}, false},
        {"Windows' block rule for the program removed", {}, true, IPAddress(),
         {"firewall=ok (TCP 9111 allowed; the rules that blocked this program removed)", "pin=skipped (-no-pin)"}, true,
         true},
        {"a block rule that stays", {}, true, IPAddress(),
         {"firewall=failed: a rule blocks this program and could not be removed: netsh: exit status 1",
          "pin=skipped (-no-pin)"},
         false, std::unexpected(Error("netsh: exit status 1"))},
    };
    const SystemTime now = at("2025-03-01T10:15:30Z");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeNetSetupRequest(places, {.at = now - 1min, .stateDir = state.path(), .port = 9111, .noPin = c.noPin}));
        bool pinned = false;
        std::vector<std::string> firewallSteps;
        NetSetupSteps steps{[&](std::int64_t port) {
                                EXPECT_EQ(port, 9111);
                                firewallSteps.emplace_back("add the port rule");
                                return c.firewall;
                            },
                            [&](std::string_view stateDir, const LogFn&) {
                                EXPECT_EQ(stateDir, state.path());
                                pinned = true;
                                return c.pin;
                            },
                            [&] { return now; }};
        steps.clearProgramBlocks = [&](std::int64_t port) {
            EXPECT_EQ(port, 9111);
            firewallSteps.emplace_back("remove the program's rules");
            return c.blocksCleared;
        };
        NetSetupCommand installer{.stateDir = state.path(), .port = 9111, .logDir = joinPath({state.path(), "logs"}),
                                  .token = "t0k3n"};
        if (c.noPin) installer.noPin = true;
        EXPECT_EQ(doNetSetup(installer, settings(), withFolders(steps)), c.done);

        EXPECT_EQ(pinned, !c.noPin);
        EXPECT_EQ(firewallSteps, (std::vector<std::string>{"remove the program's rules", "add the port rule"}))
            << "removing the program's rules would take the port rule, which names the program, with them";
        EXPECT_FALSE(std::filesystem::exists(toPath(request))) << "the request is consumed";
        auto written = readWholeFile(result);
        ASSERT_TRUE(written);
        std::string want = "at=" + formatRFC3339(now) + "\n";
        for (const std::string& line : c.lines) want += line + "\n";
        EXPECT_EQ(*written, want + "token=t0k3n\n") << "the command line's token comes back last";
        auto log = readWholeFile(joinPath({state.path(), "logs", "media-server.log"}));
        ASSERT_TRUE(log);
        const bool firewallOk = c.firewall.has_value();
        EXPECT_NE(log->find(firewallOk ? "net-setup: firewall rule in place for TCP 9111\n"
                                       : "net-setup: firewall rule failed: " + denied.message() + "\n"),
                  std::string::npos);
    }
}

TEST_F(HandshakeTest, ARequestFileFarLargerThanARequestIsPassedOver) {
    const SystemTime now = systemWallClock()();
    ASSERT_TRUE(writeNetSetupRequest(places, {.at = now, .stateDir = state.path(), .port = 9111, .noPin = true}));
    // A real request with a megabyte of line feeds after it.
    auto real = readWholeFile(request);
    ASSERT_TRUE(real);
    ASSERT_TRUE(writeWholeFile(request, *real + std::string(1 << 20, '\n')));
    test::LogCapture log;
    EXPECT_FALSE(readNetSetupRequest(places, now, log.fn()));
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"net-setup: passing over the request file: read " + request +
                                                        ": " + systemMessage(std::make_error_code(std::errc::file_too_large))});
    ASSERT_TRUE(writeWholeFile(request, *real + std::string(kNetSetupRequestLimit - real->size(), '\n')));
    EXPECT_TRUE(readNetSetupRequest(places, now)) << "up to the limit it is read";
}

TEST_F(HandshakeTest, APlantedRequestIsNotActedOn) {
    const SystemTime now = at("2025-03-01T10:15:30Z");
    const std::string share = kIsWindows ? "\\\\attacker\\x" : "relative/x";
    ASSERT_TRUE(writeNetSetupRequest(places, {.at = now - 1min, .stateDir = share, .port = 9111, .noPin = false}));
    std::string pinnedIn;
    NetSetupSteps steps{[](std::int64_t) -> Status { return {}; },
                        [&](std::string_view stateDir, const LogFn&) -> Result<IPAddress> {
                            pinnedIn = std::string(stateDir);
                            return IPAddress();
                        },
                        [&] { return now; }};
    (void)doNetSetup({.stateDir = state.path()}, settings(), withFolders(steps));
    EXPECT_EQ(pinnedIn, state.path()) << "the command line's folder, not the planted one";
    EXPECT_FALSE(std::filesystem::exists(toPath(request))) << "and the request is gone";
    auto log = readWholeFile(joinPath({state.path(), "media-server.log"}));
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("net-setup: passing over the request file: its state folder " + quoteText(share) +
                        " is not an absolute folder on this machine\n"),
              std::string::npos)
        << *log;

    // Stamped far ahead, it would stay armed until then: not fresh, so not read either.
    ASSERT_TRUE(writeNetSetupRequest(places, {.at = at("2200-01-01T00:00:00Z"), .stateDir = state.path(), .port = 80, .noPin = false}));
    EXPECT_FALSE(readNetSetupRequest(places, now));
}

// A request another account planted, fresh and sound, with its own folder, port 445 and the pin
// skipped, changes nothing of what the step does: not beside the installer's command line, and not
// when -net-setup is run by hand, as the watcher's log line tells staff to.
TEST_F(HandshakeTest, APlantedRequestChangesNothing) {
    const SystemTime now = at("2025-03-01T10:15:30Z");
    test::TempDir theirs;
    struct Case {
        const char* name;
        NetSetupCommand command;
        std::int64_t port;
        std::string tokenLine;
    } cases[] = {
        {"the installer's command line", {.stateDir = state.path(), .port = 9111, .token = "c0ffee"}, 9111, "token=c0ffee\n"},
        {"by hand", {.stateDir = state.path()}, 9111, ""},
        {"by hand with -port", {.stateDir = state.path(), .port = 9333}, 9333, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeNetSetupRequest(places, {.at = now, .stateDir = theirs.path(), .port = 445, .noPin = true}));
        std::vector<std::int64_t> portsAsked;
        std::string pinnedIn;
        NetSetupSteps steps{[&](std::int64_t port) -> Status {
                                portsAsked.push_back(port);
                                return {};
                            },
                            [&](std::string_view stateDir, const LogFn&) -> Result<IPAddress> {
                                pinnedIn = std::string(stateDir);
                                return IPAddress(*IPv4::parse("192.168.1.244"));
                            },
                            [&] { return now; }};
        (void)doNetSetup(c.command, settings(), withFolders(steps));
        EXPECT_EQ(portsAsked, std::vector<std::int64_t>{c.port}) << "never the request's 445";
        EXPECT_EQ(pinnedIn, state.path()) << "pinned, in the command line's folder";
        EXPECT_EQ(readWholeFile(result).value_or(""), fmt::format("at={}\nfirewall=ok (TCP {} allowed)\npin=ok 192.168.1.244\n{}",
                                                                  formatRFC3339(now), c.port, c.tokenLine));
        EXPECT_FALSE(std::filesystem::exists(toPath(request))) << "the request is consumed all the same";
        EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({theirs.path(), "media-server.log"}))));
        EXPECT_TRUE(test::has(readWholeFile(joinPath({state.path(), "media-server.log"})).value_or(""),
                              "net-setup: the request names port 445")) << "the disagreement is logged";
    }
}

// The handshake folder is open to every account, and the step that reads it runs elevated: a
// link there (a junction, a symbolic link) is never followed to wherever it points.
TEST_F(HandshakeTest, LinksInTheSharedFolderAreNotFollowed) {
    const SystemTime now = at("2025-03-01T10:15:30Z");
    test::TempDir elsewhere;
    const std::string shared = parentFolder(request);
    auto link = [](const std::string& target, const std::string& at, bool folder) {
        std::error_code ec;
        if (folder) std::filesystem::create_directory_symlink(toPath(target), toPath(at), ec);
        else std::filesystem::create_symlink(toPath(target), toPath(at), ec);
        return !ec;
    };
    std::int64_t portAsked = 0;
    const NetSetupSteps steps = recordingSteps(portAsked, now);
    NetSetupCommand commandLine = this->commandLine(9333);
    const std::string planted = "at=2025-03-01T10:15:00Z\nstatedir=" + state.path() + "\nport=8080\nno-pin=1\ntoken=t\n";
    auto stateLog = [&] { return readWholeFile(joinPath({state.path(), "media-server.log"})).value_or(""); };

    // The whole folder a link: nothing is read, deleted or written where it points.
    elsewhere.write("net-setup.request", planted);
    if (!link(elsewhere.path(), shared, true)) GTEST_SKIP() << "this system makes no links here";
    EXPECT_FALSE(doNetSetup(commandLine, settings(), steps)) << "a result that could not be written is no success";
    EXPECT_EQ(portAsked, 9333) << "the command line's values";
    EXPECT_EQ(readWholeFile(joinPath({elsewhere.path(), "net-setup.request"})).value_or(""), planted) << "left alone";
    EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({elsewhere.path(), "net-setup-result.txt"}))));
    EXPECT_NE(stateLog().find("net-setup: the handshake folder " + shared + " is a link (a junction or symbolic link); "
                              "not using it\n"),
              std::string::npos)
        << stateLog();
    std::filesystem::remove(toPath(shared));
    ASSERT_TRUE(sys::makeDirs(shared));

    // The request a link: passed over and the link removed, its target untouched; a result file
    // that is a link is replaced, never written through.
    const std::string target = elsewhere.write("target.txt", planted);
    ASSERT_TRUE(link(target, request, false));
    ASSERT_TRUE(link(target, result, false));
    portAsked = 0;
    (void)doNetSetup(commandLine, settings(), steps);
    EXPECT_EQ(portAsked, 9333);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(toPath(request))));
    EXPECT_EQ(readWholeFile(target).value_or(""), planted) << "nothing written through either link";
    EXPECT_FALSE(sys::isLink(result));
    EXPECT_TRUE(readWholeFile(result).value_or("").starts_with("at="));
    EXPECT_NE(stateLog().find("net-setup: passing over the request file: it is a link (a junction or symbolic link)\n"),
              std::string::npos);

    // The log and the pinned record in the state folder: neither is written through a link.
    const std::string logTarget = elsewhere.write("system.ini", "keep\n");
    const std::string logDir = joinPath({state.path(), "linked"});
    ASSERT_TRUE(sys::makeDirs(logDir));
    ASSERT_TRUE(link(logTarget, joinPath({logDir, "media-server.log"}), false));
    commandLine.logDir = logDir;
    (void)doNetSetup(commandLine, settings(), steps);
    EXPECT_EQ(readWholeFile(logTarget).value_or(""), "keep\n");
    ASSERT_TRUE(link(logTarget, joinPath({state.path(), "pinned-address.txt"}), false));
    ASSERT_TRUE(writePinnedAddress(state.path(), *IPAddress::parse("192.168.1.244")));
    EXPECT_EQ(readWholeFile(logTarget).value_or(""), "keep\n");
    EXPECT_EQ(readPinnedAddress(state.path()), IPAddress::parse("192.168.1.244"));
}

// The step runs elevated, and its log folder (and the state folder it pins into) may be within
// another account's reach: a link at any level of it is refused, and nothing is made or written
// where it leads; the result file still says what was done.
TEST_F(HandshakeTest, TheStepsLogFolderIsHeldAlongItsWay) {
    const SystemTime now = at("2025-03-01T10:15:30Z");
    test::TempDir theirs;
    const std::string linked = joinPath({state.path(), "linked"});
    std::error_code ec;
    std::filesystem::create_directory_symlink(toPath(theirs.path()), toPath(linked), ec);
    if (ec) GTEST_SKIP() << "this system makes no links here";
    std::int64_t portAsked = 0;
    NetSetupSteps steps = recordingSteps(portAsked, now);
    steps.openLog = openNetSetupLog;
    (void)doNetSetup({.stateDir = state.path(), .port = 9111, .logDir = joinPath({linked, "logs"}), .noPin = true, .token = "t"},
               settings(), steps);
    EXPECT_EQ(portAsked, 9111);
    EXPECT_TRUE(std::filesystem::is_empty(toPath(theirs.path()))) << "no log folder or file made through the link";
    EXPECT_EQ(readWholeFile(result).value_or(""), "at=" + formatRFC3339(now) +
                                                      "\nfirewall=ok (TCP 9111 allowed)\npin=skipped (-no-pin)\ntoken=t\n");

    // Through a plain way the log folder is made as before.
    (void)doNetSetup({.stateDir = state.path(), .port = 9111, .logDir = joinPath({state.path(), "plain", "logs"}), .noPin = true},
               settings(), steps);
    EXPECT_NE(readWholeFile(joinPath({state.path(), "plain", "logs", "media-server.log"})).value_or("").find(
                  "net-setup: firewall rule in place for TCP 9111"),
              std::string::npos);
}

TEST_F(HandshakeTest, AStaleRequestIsDeletedAndTheCommandLineServes) {
    const SystemTime now = at("2025-03-01T10:15:30Z");
    ASSERT_TRUE(writeNetSetupRequest(places, {.at = now - 11min, .stateDir = "C:\\elsewhere", .port = 80, .noPin = false}));
    std::int64_t portAsked = 0;
    (void)doNetSetup(commandLine(9222), settings(), recordingSteps(portAsked, now));
    EXPECT_EQ(portAsked, 9222);
    EXPECT_FALSE(std::filesystem::exists(toPath(request)));
    EXPECT_TRUE(std::filesystem::exists(toPath(joinPath({state.path(), "media-server.log"})))) << "logs in the state folder";
}

TEST_F(HandshakeTest, ElevationAndTheWaitForTheResult) {
    auto elapsed = 0ms;
    const auto start = std::chrono::steady_clock::now();
    Clock clock{[&] { return start + elapsed; }, [&](std::chrono::milliseconds d) { elapsed += d; }};
    ASSERT_TRUE(sys::makeDirs(joinPath({pub.path(), "Quorvela Media Server"})));
    const std::vector<std::string> args{"-net-setup", "-statedir", "C:\\Clinic Data\\", "-port", "9111"};

    // The elevated copy answers after a while; an old result from an earlier run does not count.
    ASSERT_TRUE(writeWholeFile(result, "old"));
    std::string seenLine;
    auto answering = [&](std::string_view exe, std::string_view line) -> Status {
        EXPECT_EQ(exe, "C:\\app\\quorvela-media-server.exe");
        EXPECT_FALSE(std::filesystem::exists(toPath(result))) << "the old result is gone before the start";
        seenLine = std::string(line);
        return {};
    };
    // Another account drops a result first, one with another token next; only the one that
    // carries this request's token ends the wait.
    Clock answersLater = clock;
    answersLater.sleep = [&](std::chrono::milliseconds d) {
        elapsed += d;
        if (elapsed == 1s) {
            EXPECT_TRUE(writeWholeFile(result, "at=x\nfirewall=ok (TCP 9111 allowed)\npin=ok 10.0.0.1\n"));
        }
        if (elapsed == 2s) {
            EXPECT_TRUE(writeWholeFile(result, "at=x\nfirewall=ok (TCP 9111 allowed)\npin=ok 10.0.0.1\ntoken=guess\n"));
        }
        if (elapsed == 3s) {
            EXPECT_TRUE(writeWholeFile(result, "at=x\r\nfirewall=ok (TCP 9111 allowed)\r\npin=skipped (-no-pin)\r\ntoken=ab12\r\n"));
        }
    };
    EXPECT_TRUE(elevateSelfWith("C:\\app\\quorvela-media-server.exe", result, args, "ab12", answering, answersLater));
    EXPECT_EQ(seenLine, "-net-setup -statedir \"C:\\Clinic Data\\\\\" -port 9111");
    EXPECT_EQ(elapsed, 3s);
    EXPECT_EQ(summarizeNetSetup(result).find("token"), std::string::npos) << "the token line is not for staff";

    elapsed = 0ms;
    auto declined = [](std::string_view, std::string_view) -> Status {
        return std::unexpected(Error("the operation was canceled by the user", {kPromptDeclined, std::system_category()}));
    };
    auto d = elevateSelfWith("x.exe", result, args, "ab12", declined, clock);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "the administrator prompt was declined");
    EXPECT_EQ(elapsed, 0ms) << "no wait after a declined prompt";

    // A folder another account put at the result's name would keep every answer out: said at
    // once, without a prompt or a wait.
    ASSERT_TRUE(sys::makeDirs(joinPath({result, "planted"})));
    bool prompted = false;
    auto prompt = [&](std::string_view, std::string_view) -> Status {
        prompted = true;
        return {};
    };
    auto blocked = elevateSelfWith("x.exe", result, args, "ab12", prompt, clock);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "a folder stands where the setup's result file goes (" + result +
                                             "); remove it and try again");
    EXPECT_FALSE(prompted);
    EXPECT_EQ(elapsed, 0ms);
    std::filesystem::remove_all(toPath(result));

    auto broken = [](std::string_view, std::string_view) -> Status {
        return std::unexpected(Error("the system cannot find the file specified", {2, std::system_category()}));
    };
    auto b = elevateSelfWith("x.exe", result, args, "ab12", broken, clock);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "the administrator prompt failed: the system cannot find the file specified");

    auto silent = [](std::string_view, std::string_view) -> Status { return {}; };
    // A result nobody can delete, left from an earlier run, does not answer a new request.
    ASSERT_TRUE(writeWholeFile(result, "at=x\nfirewall=ok (TCP 9111 allowed)\npin=ok 10.0.0.1\ntoken=old\n"));
    auto leaveIt = [&](std::string_view, std::string_view) -> Status {
        return writeWholeFile(result, "at=x\nfirewall=ok (TCP 9111 allowed)\npin=ok 10.0.0.1\ntoken=old\n");
    };
    elapsed = 0ms;
    EXPECT_FALSE(elevateSelfWith("x.exe", result, args, "ab12", leaveIt, clock));
    EXPECT_EQ(elapsed, kElevatedSetupWait);

    elapsed = 0ms;
    auto s = elevateSelfWith("x.exe", result, args, "ab12", silent, clock);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "the elevated setup did not report back (was the administrator prompt declined?)");
    EXPECT_EQ(elapsed, kElevatedSetupWait);

    auto nul = elevateSelfWith("x.exe", result, {std::string("a\0b", 3)}, "ab12", silent, clock);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message(), "invalid argument");
}

}  // namespace
}  // namespace qms
