// The Windows tool runs against real child processes under Wine: a stand-in tool, installed in the
// prefix's System32 as netsh.exe, schtasks.exe and taskkill.exe, records the arguments it receives.
#include "process/process.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <list>

#include "install/task_scheduler.hpp"
#include "install/windows_text.hpp"
#include "process/command_line.hpp"
#include "network/iphlpapi_windows.hpp"
#include "network/lan_address.hpp"
#include "network/network_windows.hpp"
#include "pinning/elevation.hpp"
#include "pinning/address_health.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/net_undo.hpp"
#include "pinning/netsh.hpp"
#include "pinning/pin_address.hpp"
#include "pinning/pinned_address.hpp"
#include "status/status.hpp"
#include "support/files.hpp"
#include "support/log_file.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "support/windows.hpp"
#include "support/settings.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

// Where Windows is, as the program reads it once with the other places.
const std::string kRoot = placesFromEnvironment().systemRoot;

struct Recorded {
    std::string tool;
    std::vector<std::string> args;
};

class StandInTest : public ::testing::Test {
protected:
    // Runs once before the first test of the fixture. The copies replace any tools of these names
    // in the prefix and are not put back afterwards.
    static void SetUpTestSuite() {
        const std::string standin = sys::getEnv("QMS_STANDIN_EXE");
        ASSERT_FALSE(standin.empty()) << "QMS_STANDIN_EXE names the stand-in tool";
        for (const char* tool : {"netsh.exe", "schtasks.exe", "taskkill.exe"}) {
            // FALSE lets the copy overwrite an existing file, so a second run of the tests does
            // not fail here.
            ASSERT_TRUE(::CopyFileW(win::widen(standin).c_str(), win::widen(system32(kRoot, tool)).c_str(), FALSE))
                << "cannot install the stand-in as " << system32(kRoot, tool);
        }
    }
    // GoogleTest builds a new fixture object for each test, so each has its own folder and starts
    // without a log.
    void SetUp() override { log_ = joinPath({tmp_.path(), "runs.jsonl"}); }

    // Sets the stand-in's script for the scope of the test.
    void script(std::string output, std::string exitCode = "", std::string failOn = "") {
        // Lets go of the previous script's variables before setting new ones, so a later call
        // replaces the earlier one instead of stacking on top of it.
        env_.clear();
        env_.emplace_back("QMS_STANDIN_LOG", log_);
        env_.emplace_back("QMS_STANDIN_OUTPUT", output);
        env_.emplace_back("QMS_STANDIN_EXIT", exitCode);
        env_.emplace_back("QMS_STANDIN_FAIL_ON", failOn);
    }
    std::vector<Recorded> runs() {
        std::vector<Recorded> out;
        // No log file means no tool has run, which is reported as an empty list and not as a
        // failure.
        auto text = readWholeFile(log_);
        if (!text) return out;
        for (const std::string& line : split(*text, '\n')) {
            // A newline at the end of the log leaves an empty last piece, which would not parse as
            // JSON.
            if (line.empty()) continue;
            auto j = nlohmann::json::parse(line);
            out.push_back({asciiLower(j["tool"].get<std::string>()), j["args"].get<std::vector<std::string>>()});
        }
        return out;
    }

    test::TempDir tmp_;
    std::string log_;
    // A list builds each guard in place and does not move it when more are added.
    std::list<test::ScopedEnv> env_;
};

// The arguments are the ones Windows quoting tends to break: an empty one, inner quotes,
// backslashes before a quote or at the end, a tab, a non-ASCII letter and a network path. The
// scripted output has blanks and a line break around it and must come back trimmed.
TEST_F(StandInTest, ArgumentsArriveExactlyAsGiven) {
    script("  word \r\n");
    const std::vector<std::string> args = {"plain", "two words", "", "say \"hi\"", "trailing\\", "C:\\my dir\\",
                                           "a\\\"b", "tab\there", "vid\xC3\xA9o", "\\\\server\\share"};
    ToolRun run = runHidden(system32(kRoot, "netsh.exe"), args);
    EXPECT_TRUE(run.status) << run.status.error().message();
    EXPECT_EQ(run.output, "word");
    auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1u);
    // Comparing the whole list also catches an argument that was split in two, joined to its
    // neighbour or dropped.
    EXPECT_EQ(recorded[0].args, args);
}

// A failing tool must still hand over its output, since callers put it into their error messages
// or search it for a reason.
TEST_F(StandInTest, ExitStatusAndOutputTogether) {
    script("word", "1");
    ToolRun run = runHidden(system32(kRoot, "netsh.exe"), {"x"});
    ASSERT_FALSE(run.status);
    EXPECT_EQ(run.status.error().message(), "exit status 1");
    EXPECT_EQ(run.output, "word");
    // A program that does not exist has no exit status, yet reports through the same status field.
    ToolRun missing = runHidden(system32(kRoot, "no-such-tool.exe"), {});
    EXPECT_FALSE(missing.status);
}

TEST_F(StandInTest, NetshSequences) {
    // The changing commands run as an administrator: a netsh.exe that a user planted in a folder
    // on the search path, ahead of System32, is never the one started.
    tmp_.write("planted/netsh.exe", "not a program");
    env_.emplace_back("PATH", joinPath({tmp_.path(), "planted"}) + ";" + sys::getEnv("PATH"));
    script("Ok.");
    // Index 12 should appear as name=12 in each command, and the /24 prefix as the mask
    // 255.255.255.0. Three DNS servers are given so that the list has more than a first and a
    // second entry.
    AdapterInfo adapter{.ifaceIndex = 12, .ifaceName = "Ethernet", .ip = IPv4(192, 168, 1, 37), .prefixLen = 24,
                        .gateway = IPv4(192, 168, 1, 1), .dns = {IPv4(192, 168, 1, 1), IPv4(10, 0, 0, 53), IPv4(10, 0, 0, 54)}};
    ASSERT_TRUE(winApplyStaticAddress(kRoot, adapter, IPv4(192, 168, 1, 244)));
    auto recorded = runs();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].tool, "netsh.exe") << "System32's, by its full path";
    EXPECT_EQ(recorded[0].args, (std::vector<std::string>{"interface", "ipv4", "set", "address", "name=12", "static",
                                                          "192.168.1.244", "255.255.255.0", "192.168.1.1"}));
    EXPECT_EQ(recorded[3].args, (std::vector<std::string>{"interface", "ipv4", "add", "dnsservers", "name=12", "10.0.0.54", "index=3"}));

    // Without this the four commands above would be counted again below.
    std::filesystem::remove(toPath(log_));
    script("The parameter is incorrect.", "", "source=dhcp");
    auto failed = winRevertToDHCP(kRoot, adapter);
    ASSERT_FALSE(failed);
    // The message carries the full command, the exit status and, in brackets, what the tool
    // printed.
    EXPECT_EQ(failed.error().message(),
              "netsh interface ipv4 set address name=12 source=dhcp: exit status 1 (The parameter is incorrect.)");
    EXPECT_EQ(runs().size(), 1u) << "a failing address revert does not try the DNS revert";

    std::filesystem::remove(toPath(log_));
    script("");
    // netsh adds a second rule under the same name without complaint, so the delete comes first to
    // keep repeated setups from piling up rules.
    ASSERT_TRUE(winEnsureFirewallRule(kRoot, 9111, "C:\\Program Files\\Quorvela\\quorvela-media-server.exe"));
    ASSERT_EQ(runs().size(), 2u) << "the older rule of the name for the port, then the new one";
    const auto added = runs()[1].args;
    // The fixed count guards the two indexed reads below.
    ASSERT_EQ(added.size(), 10u);
    EXPECT_EQ(added[8], "localport=9111");
    EXPECT_EQ(added[9], "program=C:\\Program Files\\Quorvela\\quorvela-media-server.exe")
        << "the path with its blank reaches netsh as one argument";
}

// Follows the firewall answer all the way: the scripted netsh output goes through the hook and the
// status sources into the JSON the server returns over HTTP.
TEST_F(StandInTest, FirewallStateReachesStatusJSON) {
    NetworkHooks network = portableNetworkHooks();
    // Only this hook is replaced by the Windows one; the others stay portable, so netsh is the
    // only tool the test expects to see.
    network.firewallRulePresent = [](std::int64_t port) { return winFirewallRulePresent(kRoot, port); };
    MediaServer settings{tmp_.path(), tmp_.path(), 0, "", {}};
    settings.statusSources = systemStatusSources(network);
    test::RunningServer server(std::move(settings));
    // The port is known only once the server is up, so the script that has to name it follows.
    const std::string port = std::to_string(server.port());
    script("Rule Name: Quorvela Media Server\r\nLocalPort: " + port + "\r\n");
    auto open = nlohmann::json::parse(test::request(server.port(), "GET", "/status.json").body);
    EXPECT_EQ(open["firewall"], "open");
    EXPECT_FALSE(open.contains("firewallNote"));

    // The output still names the port, but the exit status is now 1: the status alone is enough to
    // make the rule count as missing.
    script("LocalPort: " + port, "1");
    auto closed = nlohmann::json::parse(test::request(server.port(), "GET", "/status.json").body);
    EXPECT_EQ(closed["firewall"], "closed");
    EXPECT_EQ(closed["firewallNote"], "the inbound rule for TCP " + port +
                                          " is missing; run the downloaded file again and choose the network setup, "
                                          "or ask an administrator to allow it");
    auto recorded = runs();
    // One query for each status request: the second request asks netsh again instead of reusing
    // the first answer.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].tool, "netsh.exe");
    EXPECT_EQ(recorded[0].args, firewallQueryArguments());
}

// Two runs are expected, one for each program name, and both get this process's id so that the
// caller is left out of the kill.
TEST_F(StandInTest, KillStraysSparesThisProcess) {
    script("");
    killStrays(kRoot);
    auto recorded = runs();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].tool, "taskkill.exe");
    EXPECT_EQ(recorded[0].args, killStrayArguments("quorvela-media-server.exe", sys::processId()));
    EXPECT_EQ(recorded[1].args, killStrayArguments("quorvela-media-server-console.exe", sys::processId()));
}

TEST_F(StandInTest, TaskSchedulerQueries) {
    const SchtasksRunner run = [](const std::vector<std::string>& arguments) { return schtasks(kRoot, arguments); };
    script("TaskName  Status");
    EXPECT_TRUE(taskExists("Quorvela Media Server - reception", run));
    // Here the exit status makes the task count as not found.
    script("ERROR: The system cannot find the file specified.", "1");
    EXPECT_FALSE(taskExists("Quorvela Media Server - reception", run));
    auto recorded = runs();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].tool, "schtasks.exe");
    EXPECT_EQ(recorded[0].args, (std::vector<std::string>{"/query", "/tn", "Quorvela Media Server - reception"}));
    // The failing script is still in force. taskAbsent works on the printed text, which tells a
    // delete of a task that is not there from a delete that failed for another reason.
    ToolRun absent = schtasks(kRoot, {"/delete", "/tn", "x", "/f"});
    EXPECT_TRUE(taskAbsent(absent.output));
}

// The one administrator step for real: Wine's "runas" starts the console build with the arguments,
// which runs the setup step against the stand-in netsh and reports through the result file.
TEST_F(StandInTest, ElevatedSetupReportsThroughTheResultFile) {
    const std::string console = sys::getEnv("QMS_CONSOLE_EXE");
    ASSERT_FALSE(console.empty()) << "QMS_CONSOLE_EXE names the console build";
    test::TempDir pub;
    test::ScopedEnv publicFolder("PUBLIC", pub.path());  // the elevated copy inherits it
    // Read after PUBLIC has been changed, so that this process and the elevated copy work out the
    // same paths for the request and the result.
    const Places places = placesFromEnvironment();
    script("Ok.");
    const std::string state = joinPath({tmp_.path(), "state"});
    // The part common to both runs below; each adds its own flags to a copy.
    const std::vector<std::string> args{"-net-setup", "-statedir", state, "-port", "9111", "-logdir",
                                        joinPath({tmp_.path(), "logs"})};

    // As the installer stages it: the request, and the token on the command line alone.
    ASSERT_TRUE(writeNetSetupRequest(places, {.at = systemWallClock()(), .stateDir = state, .port = 9111, .noPin = true}));
    auto noPin = args;
    noPin.insert(noPin.end(), {"-no-pin", "-net-setup-token", "from-command-line"});
    // The same token is passed twice, once among the child's arguments and once to the waiting
    // side. The call returns after the child has reported, so the result file can be read straight
    // away.
    ASSERT_TRUE(elevateSelfWith(console, netSetupResultPath(places), noPin, "from-command-line", platformElevatedStart(), systemClock()));
    EXPECT_EQ(summarizeNetSetup(netSetupResultPath(places)), "Firewall: OK \u2014 (TCP 9111 allowed)\nAddress: skipped (-no-pin)");
    EXPECT_FALSE(std::filesystem::exists(toPath(places.handshakePath(kNetSetupRequestFile))))
        << "the elevated copy consumed the request";
    // Just the firewall pair, delete and then add: with -no-pin no adapter command may appear.
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_EQ(runs()[0].args, (std::vector<std::string>{"advfirewall", "firewall", "delete", "rule", "name=Quorvela Media Server",
                                                        "dir=in", "protocol=TCP", "localport=9111"}));
    EXPECT_EQ(runs()[1].tool, "netsh.exe");
    std::vector<std::string> rule = runs()[1].args;
    ASSERT_EQ(rule.size(), 10u);
    // The program path depends on where the build lies, so it is taken off the list and only its
    // ending is checked, without regard to case. What remains can be compared exactly.
    const std::string program = rule.back();
    rule.pop_back();
    EXPECT_EQ(rule, (std::vector<std::string>{"advfirewall", "firewall", "add", "rule", "name=Quorvela Media Server",
                                              "dir=in", "action=allow", "protocol=TCP", "localport=9111"}));
    EXPECT_TRUE(program.starts_with("program=") && asciiLower(program).ends_with("\\quorvela-media-server-console.exe"))
        << "the rule names the program the elevated step runs as: " << program;

    // Pinning for real under Wine: discovery sees this machine's interface and SendARP answers
    // "not supported", so the ARP check stops it before the adapter is touched.
    auto withToken = args;
    // Without -no-pin this time, so the address step is really tried.
    withToken.insert(withToken.end(), {"-net-setup-token", "from-command-line"});
    ASSERT_TRUE(elevateSelfWith(console, netSetupResultPath(places), withToken, "from-command-line", platformElevatedStart(), systemClock()));
    const std::string summary = summarizeNetSetup(netSetupResultPath(places));
    // Only the beginning is compared, since the reason after "failed: " comes from the system. The
    // firewall line still says OK: a failed address step does not undo or hide the firewall step.
    EXPECT_TRUE(summary.starts_with("Firewall: OK \u2014 (TCP 9111 allowed)\nAddress: failed: ")) << summary;
    // The log was not cleared, so this covers the commands of both elevated runs. Adapter commands
    // are the ones that begin with "interface".
    for (const Recorded& run : runs()) {
        EXPECT_NE(run.args.at(0), "interface") << "no adapter command ran";
    }
}

// A pin that moved is chosen afresh and the network given back, each through System32's netsh (the
// stand-in): what the elevated steps run for real. Wine's SendARP answers nothing at all, so the
// adapter and the ARP answers are scripted; every change to the adapter and the firewall is the
// real command run.
TEST_F(StandInTest, ARepinAndTheNetworkGivenBackReachNetsh) {
    test::TempDir pub;
    test::ScopedEnv publicFolder("PUBLIC", pub.path());
    const Places places = placesFromEnvironment();
    const Settings settings{.places = places, .stateDir = places.userStateDir};
    script("Ok.");
    const std::string state = joinPath({tmp_.path(), "state"});
    // The record says .250 while the adapter below is on .37. That mismatch is what makes the
    // health check report ipChanged.
    ASSERT_TRUE(writePinnedAddress(state, *IPAddress::parse("192.168.1.250")));
    AdapterInfo adapter{.ifaceIndex = 12, .ifaceName = "Ethernet", .ip = IPv4(192, 168, 1, 37), .prefixLen = 24,
                        .gateway = IPv4(192, 168, 1, 1), .dns = {IPv4(192, 168, 1, 1)}, .mac = "00:1a:2b:3c:4d:5e"};
    NetworkHooks hooks = portableNetworkHooks();
    // Captured by reference, so each discovery returns the adapter as it stands at that moment,
    // including the address set further down.
    hooks.discoverClinicAdapter = [&]() -> Result<AdapterInfo> { return adapter; };
    hooks.arpProbe = [&](IPv4 address) -> Result<std::string> {
        // The gateway answers and no other address does, so any candidate looks free.
        if (address == adapter.gateway) return std::string("aa:bb:cc:dd:ee:01");
        return std::unexpected(Error("no reply from " + address.text()));
    };
    // Runs the real netsh command first and moves the scripted adapter only when that succeeded,
    // as Windows would. Without the move, discovery would go on reporting .37 and the health check
    // after setup could not become ok.
    hooks.applyStaticAddress = [&](const AdapterInfo& a, IPv4 address) -> Status {
        auto applied = winApplyStaticAddress(kRoot, a, address);
        if (applied) adapter.ip = address;
        return applied;
    };
    hooks.revertToDHCP = [](const AdapterInfo& a) { return winRevertToDHCP(kRoot, a); };
    hooks.flushNeighbours = [](const AdapterInfo&) -> Status { return {}; };
    hooks.firewallRulePresent = [](std::int64_t port) { return winFirewallRulePresent(kRoot, port); };
    // Confirms the starting point; if the pin already counted as healthy, the repin below would
    // prove nothing.
    ASSERT_EQ(currentAddressHealth(hooks, state).state, AddressState::ipChanged);

    // -net-setup again: the recorded pin is not returned; a new address is chosen and set.
    const std::string program = sys::executablePath();
    // The steps are given by position, so their order must follow the struct. Folder holding and
    // log opening are the real functions; only the adapter and ARP answers behind `hooks` are
    // scripted.
    NetSetupSteps setup{[&](std::int64_t port) { return winEnsureFirewallRule(kRoot, port, program); },
                        [&](std::string_view stateDir, const LogFn& logf) {
                            // Pins through the same hooks as the health checks, so both see one
                            // adapter.
                            return pinAddressInHeldFolder(hooks, stateDir, logf, systemClock());
                        },
                        systemWallClock(), holdHandshakeFolder, openLogFile};
    ASSERT_TRUE(doNetSetup({.stateDir = state, .port = 9111, .token = "t"}, settings, setup));
    // The address is .243 and not the recorded .250, with the mask and gateway carried over from
    // the adapter.
    const std::vector<std::string> newAddress{"interface", "ipv4", "set", "address", "name=12", "static",
                                              "192.168.1.243", "255.255.255.0", "192.168.1.1"};
    // Reads the log afresh on each call and looks for one exact command anywhere in it, so the
    // checks do not depend on how many other commands ran or in what order.
    auto ran = [&](const std::vector<std::string>& args) {
        const auto all = runs();
        return std::any_of(all.begin(), all.end(), [&](const Recorded& r) { return r.tool == "netsh.exe" && r.args == args; });
    };
    EXPECT_TRUE(ran(newAddress)) << "netsh saw the new address";
    // A missing record turns into a default address, so the check fails with a readable difference
    // instead of reading an empty value.
    EXPECT_EQ(readPinnedAddress(state).value_or(IPAddress()).text(), "192.168.1.243");
    EXPECT_EQ(currentAddressHealth(hooks, state).state, AddressState::ok);

    // -net-undo: the adapter back on automatic addressing, the rule deleted, the record gone.
    std::filesystem::remove(toPath(log_));
    // Shares `hooks` with the setup above, so undo finds the adapter on the address that setup
    // gave it.
    NetUndoSteps undo{hooks, [](std::int64_t port) { return winRemoveFirewallRule(kRoot, port); }, systemWallClock(),
                      holdHandshakeFolder, openLogFile};
    ASSERT_TRUE(doNetUndo({.stateDir = state, .port = 9111, .token = "u"}, settings, undo));
    EXPECT_TRUE(ran({"advfirewall", "firewall", "delete", "rule", "name=Quorvela Media Server", "dir=in", "protocol=TCP",
                     "localport=9111"}));
    // Address and DNS are separate settings in netsh, so giving the network back takes both
    // commands.
    EXPECT_TRUE(ran({"interface", "ipv4", "set", "address", "name=12", "source=dhcp"}));
    EXPECT_TRUE(ran({"interface", "ipv4", "set", "dnsservers", "name=12", "source=dhcp"}));
    EXPECT_FALSE(readPinnedAddress(state).has_value());
    // Undo writes its own result file, but the same summary function reads it. The address named
    // is the one that was pinned, taken from before the record was removed.
    EXPECT_EQ(summarizeNetSetup(netUndoResultPath(places)),
              "Firewall: OK \u2014 (the rule for TCP 9111 removed)\nAddress: OK \u2014 192.168.1.243 given back: "
              "\"Ethernet\" is on automatic addressing (DHCP)");
}

// A netsh that cannot be started says nothing about the rule. Taken as "no rule", giving the
// network back would report a rule it never removed as gone (and exit 0), and the setup page
// would tell staff a rule is missing rather than that the check failed.
TEST(FirewallRuleQuery, ANetshThatCannotStartIsNoAnswer) {
    test::TempDir noWindows;  // no System32\netsh.exe below it
    test::TempDir pub;
    test::ScopedEnv publicFolder("PUBLIC", pub.path());
    const Places places = placesFromEnvironment();
    const Settings settings{.places = places, .stateDir = places.userStateDir};
    const std::string root = noWindows.path();
    // The answer has three outcomes: present, missing, and no value when the question could not be
    // asked.
    EXPECT_FALSE(winFirewallRulePresent(root, 9111).has_value());

    // The query and the removal both get the folder without netsh, so undo can neither check the
    // rule nor delete it. The root is captured by value, so the hooks do not depend on the local
    // variable.
    NetworkHooks hooks = portableNetworkHooks();
    hooks.firewallRulePresent = [root](std::int64_t port) { return winFirewallRulePresent(root, port); };
    NetUndoSteps undo{hooks, [root](std::int64_t port) { return winRemoveFirewallRule(root, port); }, systemWallClock(),
                      holdHandshakeFolder, openLogFile};
    // Besides the failure returned here, the result file must still be written, because the
    // summary below is read from it.
    EXPECT_FALSE(doNetUndo({.stateDir = joinPath({noWindows.path(), "state"}), .port = 9111, .token = "t"}, settings, undo));
    const std::string summary = summarizeNetSetup(netUndoResultPath(places));
    EXPECT_TRUE(summary.starts_with("Firewall: failed: ")) << summary;
}

// The deferred delete relies on the detached command really running after we return.
TEST(StartDetached, RunsTheCommandOnItsOwn) {
    test::TempDir tmp;
    // The path is put in quotes in the command, so a blank in the temporary folder does not break
    // the redirection.
    const std::string marker = joinPath({tmp.path(), "ran.txt"});
    ASSERT_TRUE(startDetached(kRoot, "cmd.exe /c echo ran> \"" + marker + "\""));
    // cmd.exe makes the file before it writes to it: wait for the words, not for the file.
    Result<std::string> written = std::unexpected(Error("not yet"));
    // Tries up to 200 times with 100 ms between, about 20 seconds in all, and stops as soon as the
    // text is there.
    for (int i = 0; i < 200; ++i, Sleep(100)) {
        written = readWholeFile(marker);
        // echo ends its line with CR LF, so the text is trimmed before comparing.
        if (written && trimSpace(*written) == "ran") break;
    }
    ASSERT_TRUE(written) << "the command ran";
    // Checked apart from the read: after a timeout the file may exist and still be empty.
    EXPECT_EQ(trimSpace(*written), "ran");
}

// An adapter entry as GetAdaptersAddresses lays it out, built in memory.
TEST(AdapterFromAA, ReadsTheWindowsEntry) {
    // An IPv6 gateway is put first in the list to show that it is passed over and the IPv4 one
    // behind it is taken.
    sockaddr_in6 v6gw{};
    v6gw.sin6_family = AF_INET6;
    sockaddr_in v4gw{};
    v4gw.sin_family = AF_INET;
    // Socket addresses hold their bytes in network order, hence htonl on each IPv4 value here.
    v4gw.sin_addr.s_addr = htonl(IPv4(192, 168, 1, 1).value());
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(IPv4(192, 168, 1, 37).value());
    sockaddr_in dns{};
    dns.sin_family = AF_INET;
    dns.sin_addr.s_addr = htonl(IPv4(10, 0, 0, 53).value());

    // Built back to front, since the first entry has to point at the second. The structures are
    // linked by plain pointers to locals, so they must all stay alive until the last call below.
    IP_ADAPTER_GATEWAY_ADDRESS_LH gw2{};
    gw2.Address = {reinterpret_cast<SOCKADDR*>(&v4gw), sizeof v4gw};
    IP_ADAPTER_GATEWAY_ADDRESS_LH gw1{};
    gw1.Address = {reinterpret_cast<SOCKADDR*>(&v6gw), sizeof v6gw};
    gw1.Next = &gw2;
    IP_ADAPTER_DNS_SERVER_ADDRESS dns1{};
    dns1.Address = {reinterpret_cast<SOCKADDR*>(&dns), sizeof dns};
    IP_ADAPTER_UNICAST_ADDRESS uni{};
    uni.Address = {reinterpret_cast<SOCKADDR*>(&own), sizeof own};
    uni.OnLinkPrefixLength = 24;
    // A writable array, because the entry's FriendlyName is a pointer to non-const. The accented
    // letter must come back as the two UTF-8 bytes C3 A9.
    wchar_t name[] = L"Ethernet \u00e9";
    IP_ADAPTER_ADDRESSES entry{};
    entry.IfIndex = 7;
    entry.OperStatus = IfOperStatusUp;
    entry.FriendlyName = name;
    // The address buffer has room for eight bytes; this length decides how many of them belong to
    // the address.
    entry.PhysicalAddressLength = 6;
    const unsigned char mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(entry.PhysicalAddress, mac, 6);
    entry.FirstUnicastAddress = &uni;
    entry.FirstGatewayAddress = &gw1;
    entry.FirstDnsServerAddress = &dns1;

    // The second argument is the machine's own address, the same one the entry carries in its
    // unicast list.
    auto info = adapterFromAA(&entry, IPv4(192, 168, 1, 37));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ifaceIndex, 7);
    EXPECT_EQ(info->ifaceName, "Ethernet \xC3\xA9");
    EXPECT_EQ(info->prefixLen, 24);
    EXPECT_EQ(info->gateway, IPv4(192, 168, 1, 1));
    EXPECT_EQ(info->dns, std::vector<IPv4>{IPv4(10, 0, 0, 53)});
    EXPECT_EQ(info->mac, "00:1a:2b:3c:4d:5e");
    // The same entry with nothing but its state changed, so the refusal can only come from the
    // adapter being down.
    entry.OperStatus = IfOperStatusDown;
    EXPECT_FALSE(adapterFromAA(&entry, IPv4(192, 168, 1, 37)));
}

// SendARP as the probe calls it. With the destination's byte order wrong, every candidate would
// look free and every gateway silent, and pinning would take an address a printer holds.
TEST(WinARPProbe, DestinationInNetworkOrderAndTheThreeOutcomes) {
    // These four bytes record the destination as it lies in memory, which is the order SendARP
    // reads it in.
    std::array<unsigned char, 4> destination{};
    // Starts at 1 so that the zero expected later shows that the probe really passed a zero
    // source.
    unsigned long source = 1, lengthIn = 0;
    bool zeroed = false;
    auto answering = [&](unsigned long result, std::vector<unsigned char> bytes, unsigned long reported) {
        return [&, result, bytes, reported](unsigned long dest, unsigned long src, void* mac, unsigned long* length) {
            std::memcpy(destination.data(), &dest, 4);
            source = src;
            lengthIn = *length;
            const auto* buffer = static_cast<unsigned char*>(mac);
            // Looks at the buffer before anything is written to it, to check that the probe hands
            // it over cleared.
            zeroed = std::all_of(buffer, buffer + 8, [](unsigned char b) { return b == 0; });
            // Never copies more than the eight bytes the probe's buffer holds, even when the
            // length reported next is larger.
            std::memcpy(mac, bytes.data(), std::min<std::size_t>(bytes.size(), 8));
            *length = reported;
            return result;
        };
    };
    const IPv4 printer(192, 168, 1, 5);
    auto mac = winARPProbeWith(answering(NO_ERROR, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6), printer);
    ASSERT_TRUE(mac);
    EXPECT_EQ(*mac, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(destination, (std::array<unsigned char, 4>{0xC0, 0xA8, 0x01, 0x05}));
    EXPECT_EQ(source, 0u);
    EXPECT_EQ(lengthIn, 8u);
    EXPECT_TRUE(zeroed);

    // A reported length of 12 is more than the 8-byte buffer, so the text must stop after eight
    // bytes and not run past its end.
    auto longer = winARPProbeWith(answering(NO_ERROR, {1, 2, 3, 4, 5, 6, 7, 8}, 12), printer);
    EXPECT_EQ(longer.value_or(""), "01:02:03:04:05:06:07:08");

    // Success with length 0 counts as no reply, not as an empty hardware address.
    auto silent = winARPProbeWith(answering(NO_ERROR, {}, 0), printer);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message(), "no reply from 192.168.1.5");

    // An error code gives a different message from silence, so a call that failed is not taken for
    // a free address.
    auto failed = winARPProbeWith(answering(ERROR_BAD_NET_NAME, {}, 0), printer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "SendARP 192.168.1.5: " + systemMessage(win::codeOf(ERROR_BAD_NET_NAME)));
}

// Whatever Wine's IP Helper gives: a record or an error, never a crash. The probe goes to
// loopback only.
TEST(WindowsNetwork, RealCallsKeepTheirPromises) {
    // Either outcome is accepted, since it depends on the machine the test runs on; what is
    // checked is the form of whichever one comes back.
    auto adapter = winDiscoverClinicAdapter();
    if (adapter) {
        // A record handed out keeps every guarantee its users rely on.
        auto lan = lanIPv4();
        ASSERT_TRUE(lan);
        // Discovery must describe the adapter that carries the address lanIPv4 reports, not some
        // other one.
        EXPECT_EQ(adapter->ip.text(), *lan);
        EXPECT_GE(adapter->prefixLen, 8);
        EXPECT_LE(adapter->prefixLen, 30);
        EXPECT_TRUE(adapter->gateway.valid());
    } else {
        const std::string& m = adapter.error().message();
        // The complete set of reasons allowed; a new error text in discovery has to be added here
        // as well.
        EXPECT_TRUE(m == "no LAN IPv4 found" || m.starts_with("no adapter carries ") || m.starts_with("adapter \"") ||
                    m.starts_with("GetAdaptersAddresses"))
            << m;
    }
    auto probe = winARPProbe(IPv4(127, 0, 0, 1));
    if (probe) {
        // Each byte is two hex digits with a colon between bytes, which makes 3n - 1 characters:
        // six bytes give 17, and 17 % 3 is 2.
        EXPECT_TRUE(probe->empty() || probe->size() % 3 == 2) << *probe;
    } else {
        const std::string& m = probe.error().message();
        EXPECT_TRUE(m.starts_with("SendARP 127.0.0.1: ") || m == "no reply from 127.0.0.1") << m;
    }
    // Puts the outcome into the test report, since a pass alone does not show which branch was
    // taken.
    RecordProperty("discovery", adapter ? adapter->ifaceName : adapter.error().message());
    RecordProperty("probe", probe ? *probe : probe.error().message());
}

}  // namespace
}  // namespace qms
