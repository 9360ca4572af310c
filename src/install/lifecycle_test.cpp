// The lifecycle actions' decisions over a scripted Task Scheduler, PowerShell, prompt, health
// endpoint and clock, in temporary folders standing in for the user's and the shared ones.
#include "install/lifecycle.hpp"

#include "install/folder_security.hpp"
#include "install/handshake_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "install/dialogs.hpp"
#include "install/server_health_get.hpp"
#include "install/windows_text.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/pinned_address.hpp"
#include "support/files.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "support/version.hpp"
#include "test_support.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace qms {
namespace {

using namespace std::chrono_literals;

const std::string kTask = "Quorvela Media Server - reception";

// A Task Scheduler that keeps tasks in memory and can refuse operations as for an account
// without the right to them.
struct FakeScheduler {
    struct Task {
        std::string definition;  // UTF-16 bytes as registered
        bool enabled = true;
        bool running = false;
    };
    std::map<std::string, Task> tasks;
    std::set<std::string> denied;  // operations ("/create", "/change", ...) refused with access denied
    std::vector<std::vector<std::string>> calls;

    ToolRun operator()(const std::vector<std::string>& a) {
        calls.push_back(a);
        const std::string& op = a.at(0);
        const std::string& name = a.at(2);
        if (denied.contains(op)) return {"ERROR: Access is denied.", std::unexpected(Error("exit status 1"))};
        if (op == "/create") {
            auto bytes = readWholeFile(a.at(4));
            if (!bytes || !bytes->starts_with("\xFF\xFE")) return {"ERROR: bad file", std::unexpected(Error("exit status 1"))};
            tasks[name] = {*bytes, true, false};
            return {"SUCCESS", {}};
        }
        auto it = tasks.find(name);
        if (it == tasks.end()) {
            return {"ERROR: The system cannot find the file specified.", std::unexpected(Error("exit status 1"))};
        }
        if (op == "/change") it->second.enabled = a.at(3) == "/enable";
        if (op == "/run") it->second.running = it->second.enabled;
        if (op == "/end") it->second.running = false;
        if (op == "/delete") tasks.erase(it);
        return {"SUCCESS", {}};
    }
    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c[0] + " " + c[2]);
        return out;
    }
};

class LifecycleTest : public ::testing::Test {
protected:
    LifecycleTest() {
        downloads.write("quorvela-media-server.exe", "the program");
        settings.places = places;
        settings.serveDir = places.defaultVideosDir;
        settings.stateDir = places.userStateDir;
    }

    LifecycleSystem system() {
        LifecycleSystem s;
        s.schtasks = [this](const std::vector<std::string>& a) { return scheduler(a); };
        s.powershell = [this](const std::string& script) {
            scripts.push_back(script);
            return powershellResult;
        };
        s.killStrays = [this] { ++killed; };
        s.copyFile = [this](std::string_view from, std::string_view to) -> Status {
            if (copyFailures > 0) {
                --copyFailures;
                return std::unexpected(Error("open " + std::string(to) + ": the process cannot access the file"));
            }
            return copyFile(from, to);
        };
        s.executablePath = [this] { return running; };
        s.healthStatus = [this](std::int64_t port) -> Result<unsigned> {
            healthPorts.push_back(port);
            return health;
        };
        s.elevateSelf = [this](std::string_view exe, std::string_view result, const std::vector<std::string>& args,
                               std::string_view token) -> Status {
            elevated.push_back(std::string(exe));
            elevatedArgs = args;
            elevatedToken = std::string(token);
            requestSeen = readNetSetupRequest(places, wallTime);
            requestText = readWholeFile(places.handshakePath(kNetSetupRequestFile)).value_or("");
            if (!elevation) return elevation;
            const std::string& lines = args.at(0) == "-net-undo" ? undoLines : setupLines;
            // The elevated step makes the shared folder when it is not there.
            (void)sys::makeDirs(parentFolder(result));
            auto wrote = writeWholeFile(result, "at=x\n" + lines + netSetupTokenLine(token) + "\n");
            // Another account's file put in the step's place once the wait has seen the token.
            if (swappedResult) return writeWholeFile(result, *swappedResult);
            return wrote;
        };
        s.othersCanChange = [this](std::string_view path) -> Result<bool> {
            const auto it = changeable.find(std::string(path));
            return it == changeable.end() ? Result<bool>(false) : it->second;
        };
        s.createSecuredFolder = [this](std::string_view path, std::string_view sddl) -> Status {
            securedFolders.push_back({std::string(path), std::string(sddl)});
            return sys::makeDirs(path);
        };
        s.startDetached = [this](std::string_view command) -> Status {
            detached.push_back(std::string(command));
            return {};
        };
        s.firewallRulePresent = [this](std::int64_t) -> Result<bool> { return firewallPresent; };
        s.addressHealth = [this](std::string_view stateDir) {
            healthAsked.emplace_back(stateDir);
            return pinHealth;
        };
        s.files = systemFileOperations();
        s.dialogs.alert = [this](std::string_view text, unsigned style) {
            boxes.push_back(std::to_string(style) + " " + std::string(text));
        };
        s.dialogs.askYesNo = [this](std::string_view text) {
            questions.push_back(std::string(text));
            return answerYes;
        };
        s.dialogs.openStatusPage = [this](int port) { opened.push_back(port); };
        s.userName = userName;
        s.userID = "CLINIC\\" + userName;
        s.userSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
        s.clock = {[this] { return std::chrono::steady_clock::time_point{} + elapsed; },
                   [this](std::chrono::milliseconds d) { elapsed += d; }, [this] { return wallTime; }};
        s.handshake = systemNetSetupHandshake();
        s.logf = log.fn();
        return s;
    }

    std::string destination() { return joinPath({local.path(), "Quorvela Media Server", "quorvela-media-server.exe"}); }
    std::string videos() { return joinPath({pub.path(), "Quorvela Videos"}); }

    test::TempDir local, pub, downloads;
    const Places places = placesFrom(local.path(), pub.path(), "", sys::tempDir());
    Settings settings;
    std::string userName = "reception";
    test::LogCapture log;

    FakeScheduler scheduler;
    std::string running = joinPath({downloads.path(), "quorvela-media-server.exe"});
    int copyFailures = 0, killed = 0;
    ToolRun powershellResult{"", {}};
    Result<unsigned> health = 200u;
    Result<bool> firewallPresent = false;
    Status elevation;
    // What the elevated copy writes after the time line, for -net-setup and for -net-undo.
    std::string setupLines = "firewall=ok (TCP 9111 allowed)\npin=skipped (-no-pin)\n";
    std::string undoLines = "firewall=ok (the rule for TCP 9111 removed)\naddress=ok 192.168.1.244 given back: "
                            "\"Ethernet\" is on automatic addressing (DHCP)\n";
    // What stands at the result's name once the wait has returned, when not the step's own result.
    std::optional<std::string> swappedResult;
    AddressHealth pinHealth{AddressState::ok, "address healthy"};
    std::vector<std::string> healthAsked;
    bool answerYes = false;
    // The time of day the request is stamped with.
    SystemTime wallTime = *parseRFC3339("2026-12-16T09:30:00Z");
    std::optional<NetSetupRequest> requestSeen;
    std::string requestText;
    std::map<std::string, Result<bool>> changeable;  // what othersCanChange answers; false elsewhere
    std::string elevatedToken;
    std::chrono::milliseconds elapsed{0};
    std::vector<std::string> scripts, boxes, questions, elevated, detached, elevatedArgs;
    std::vector<int> opened;
    std::vector<std::int64_t> healthPorts;
    std::vector<std::pair<std::string, std::string>> securedFolders;  // what createSecuredFolder was asked
};

TEST_F(LifecycleTest, InstallFromDownloadsAndTheAnswerNo) {
    ASSERT_TRUE(doInstall(settings, system()));
    EXPECT_EQ(readWholeFile(destination()).value_or(""), "the program");
    EXPECT_TRUE(std::filesystem::is_directory(toPath(videos())));
    EXPECT_EQ(scheduler.operations(), (std::vector<std::string>{"/end " + kTask, "/create " + kTask,
                                                                "/query QuorvelaMediaServer", "/run " + kTask}));
    EXPECT_TRUE(scheduler.tasks.at(kTask).running);
    EXPECT_EQ(killed, 1);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("$d.TargetPath = '" + videos() + "'; "), std::string::npos);
    EXPECT_NE(scripts[0].find("$s.TargetPath = 'http://127.0.0.1:9111'; "), std::string::npos);
    EXPECT_NE(scripts[0].find("$s.IconLocation = '" + destination() + ",0'; "), std::string::npos) << "the program's icon";
    EXPECT_EQ(questions, std::vector<std::string>{
        "Open the network for the waiting-room TVs now?\n\n\u2022 Allow TCP port 9111 through the firewall\n"
        "\u2022 Give this machine a fixed address, so the links in HMIS keep working\n\nWindows will ask for administrator "
        "permission once. Choose No to do this later \u2014 the setup page has the details."});
    EXPECT_TRUE(elevated.empty()) << "No starts nothing elevated";
    EXPECT_FALSE(std::filesystem::exists(toPath(places.handshakePath("net-setup.request"))));
    EXPECT_EQ(opened, std::vector<int>{9111});
    EXPECT_TRUE(boxes.empty()) << "success shows no box: the setup page is the confirmation";
    EXPECT_EQ(log.snapshot().at(0), "installing v" + std::string(kVersion) + " for CLINIC\\reception into " + destination() + " as task \"" + kTask +
                                         "\"; serving " + videos());
    // The task the scheduler kept runs the installed copy, logging to the per-user folder.
    const std::string definition = scheduler.tasks.at(kTask).definition;
    EXPECT_NE(definition.find(utf16LE("<Command>" + destination() + "</Command>").substr(2)), std::string::npos);
}

// Another account could rename a videos folder that inherits C:\Users\Public's permissions and
// put a junction in its place: the folder an install makes gets permissions of its own.
TEST_F(LifecycleTest, TheVideosFolderItMakesGetsItsOwnPermissions) {
    ASSERT_TRUE(doInstall(settings, system()));
    EXPECT_EQ(securedFolders, (std::vector<std::pair<std::string, std::string>>{
                                  {videos(), videosFolderDescriptor("S-1-5-21-1004336348-1177238915-682003330-1001")}}));
    ASSERT_TRUE(doInstall(settings, system()));
    EXPECT_EQ(securedFolders.size(), 1u) << "a folder already there keeps its own";
    userName = "";
    std::filesystem::remove(toPath(videos()));
    LifecycleSystem unknown = system();
    unknown.userSid = "";
    ASSERT_TRUE(doInstall(settings, unknown));
    EXPECT_EQ(securedFolders.size(), 1u) << "without the account's identity, a plain folder";
    EXPECT_TRUE(std::filesystem::is_directory(toPath(videos())));
}

// The logon task has no working folder of ours: a relative -dir is made absolute before the task,
// the folder and the shortcut are made from it.
TEST_F(LifecycleTest, ARelativeFolderIsRegisteredAbsolute) {
    test::TempDir work;
    LifecycleSystem inWork = system();
    inWork.files.absolutePath = [&](std::string_view path) -> Result<std::string> { return joinPath({work.path(), path}); };
    settings.serveDir = "clinic videos";
    const auto result = doInstall(settings, inWork);
    ASSERT_TRUE(result) << result.error().message();
    const std::string absolute = joinPath({work.path(), "clinic videos"});
    const std::string definition = scheduler.tasks.at(kTask).definition;
    EXPECT_NE(definition.find(utf16LE("-run -dir &#34;" + absolute + "&#34; -port 9111").substr(2)), std::string::npos)
        << "the task serves the absolute folder";
    EXPECT_TRUE(std::filesystem::is_directory(toPath(absolute)));
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("$d.TargetPath = '" + absolute + "'; "), std::string::npos);
    EXPECT_TRUE(log.snapshot().at(0).ends_with("; serving " + absolute));
}

TEST_F(LifecycleTest, RunFromTheDestinationInAnyCaseCopiesNothing) {
    running = destination();
    for (char& c : running) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    copyFailures = 100;  // any copy attempt would fail the install
    ASSERT_TRUE(doInstall(settings, system()));
    EXPECT_FALSE(std::filesystem::exists(toPath(destination())));
}

TEST_F(LifecycleTest, TheCopyWaitsForALateClosingFile) {
    copyFailures = 4;
    ASSERT_TRUE(doInstall(settings, system()));
    EXPECT_EQ(readWholeFile(destination()).value_or(""), "the program");
    EXPECT_EQ(elapsed, 4 * 500ms);

    copyFailures = 10;
    elapsed = 0ms;
    auto failed = doInstall(settings, system());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "copy to " + destination() + ": open " + destination() + ": the process cannot access the file");
    EXPECT_EQ(elapsed, 10 * 500ms) << "a pause after every failed attempt, the tenth included";
}

TEST_F(LifecycleTest, TheNetworkQuestionsShapes) {
    const std::string firewallLine = "\u2022 Allow TCP port 9111 through the firewall\n";
    const std::string pinLine = "\u2022 Give this machine a fixed address, so the links in HMIS keep working\n";
    const std::string repinLine = "\u2022 Give this machine a new fixed address, since the one it was given is no longer "
                                  "sound (pinned 192.168.1.244 but the adapter now has 192.168.1.37); the Serving URL "
                                  "in HMIS then needs the new address\n";
    const AddressHealth ok{AddressState::ok, "address healthy"};
    const AddressHealth moved{AddressState::ipChanged, "pinned 192.168.1.244 but the adapter now has 192.168.1.37"};
    struct Case {
        const char* name;
        Result<bool> firewall;
        bool pinned;
        bool noPin;
        std::optional<std::string> lines;
        AddressHealth health = {AddressState::ok, "address healthy"};
        bool healthAsked = false;
    } cases[] = {
        {"rule present, -no-pin", true, false, true, std::nullopt},
        {"rule present, pinned", true, true, false, std::nullopt, ok, true},
        {"rule present, not pinned", true, false, false, pinLine},
        {"firewall check failing, -no-pin", std::unexpected(Error("firewall check is not supported on this build")), false,
         true, firewallLine},
        {"neither", false, false, false, firewallLine + pinLine},
        {"rule present, the pin moved: asked again", true, true, false, repinLine, moved, true},
        {"rule present, another device on the pin: asked again", true, true, false,
         "\u2022 Give this machine a new fixed address, since the one it was given is no longer sound (192.168.1.244 "
         "answers ARP as aa:bb:cc:dd:ee:ff, not this machine's 00:1a:2b:3c:4d:5e); the Serving URL in HMIS then needs "
         "the new address\n",
         {AddressState::conflict, "192.168.1.244 answers ARP as aa:bb:cc:dd:ee:ff, not this machine's 00:1a:2b:3c:4d:5e"},
         true},
        {"no rule, the gateway silent: both lines", false, true, false,
         firewallLine + "\u2022 Give this machine a new fixed address, since the one it was given is no longer sound "
                        "(gateway 192.168.1.1 did not answer ARP); the Serving URL in HMIS then needs the new address\n",
         {AddressState::gatewayUnreachable, "gateway 192.168.1.1 did not answer ARP"}, true},
        {"rule present, a pin that cannot be judged is left alone", true, true, false, std::nullopt,
         {AddressState::unknown, "address checks are not supported on this build"}, true},
        {"rule present, the pin moved, but -no-pin", true, true, true, std::nullopt, moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        healthAsked.clear();
        firewallPresent = c.firewall;
        pinHealth = c.health;
        const std::string state = joinPath({local.path(), "Quorvela Media Server"});
        std::error_code ignored;
        std::filesystem::remove(toPath(joinPath({state, "pinned-address.txt"})), ignored);
        if (c.pinned) {
            ASSERT_TRUE(writePinnedAddress(state, *IPAddress::parse("192.168.1.244")));
        }
        settings.noPin = c.noPin;
        auto installed = doInstall(settings, system());
        ASSERT_TRUE(installed);
        EXPECT_EQ(*installed, c.lines ? NetworkStep::declined : NetworkStep::notOffered);
        EXPECT_EQ(healthAsked, c.healthAsked ? std::vector<std::string>{state} : std::vector<std::string>{})
            << "a recorded pin is judged, in the state folder, unless -no-pin";
        if (!c.lines) {
            EXPECT_TRUE(questions.empty());
        } else {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0], "Open the network for the waiting-room TVs now?\n\n" + *c.lines +
                                        "\nWindows will ask for administrator permission once. Choose No to do this "
                                        "later \u2014 the setup page has the details.");
        }
    }
}

TEST_F(LifecycleTest, YesStartsTheInstalledCopyElevatedAndShowsTheSummary) {
    answerYes = true;
    settings.logDir = "C:\\Logs";
    settings.noPin = true;
    auto installed = doInstall(settings, system());
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, NetworkStep::done);
    EXPECT_EQ(elevated, std::vector<std::string>{destination()}) << "the installed copy, not the download";
    EXPECT_EQ(elevatedToken.size(), 32u);
    EXPECT_EQ(elevatedToken.find_first_not_of("0123456789abcdef"), std::string::npos) << elevatedToken;
    EXPECT_EQ(elevatedArgs, (std::vector<std::string>{"-net-setup", "-statedir", joinPath({local.path(), "Quorvela Media Server"}),
                                                      "-port", "9111", "-logdir", "C:\\Logs", "-no-pin",
                                                      "-net-setup-token", elevatedToken}));
    ASSERT_TRUE(requestSeen) << "the request was staged before the prompt";
    EXPECT_TRUE(requestSeen->noPin);
    EXPECT_EQ(requestText.find(elevatedToken), std::string::npos) << "the token travels on the command line alone";
    EXPECT_EQ(split(requestText, '\n').size(), 5u) << "four lines: " << requestText;
    EXPECT_TRUE(requestText.starts_with("at=" + formatRFC3339(wallTime) + "\n")) << "stamped on the seam's clock";
    EXPECT_FALSE(std::filesystem::exists(toPath(places.handshakePath(kNetSetupRequestFile)))) << "and cleared after it";
    EXPECT_EQ(boxes, std::vector<std::string>{
        "64 Network setup finished:\n\nFirewall: OK \u2014 (TCP 9111 allowed)\nAddress: skipped (-no-pin)"});
    EXPECT_EQ(opened, std::vector<int>{9111}) << "the install goes on";

    boxes.clear();
    elevation = std::unexpected(Error("the administrator prompt was declined"));
    auto declined = doInstall(settings, system());
    ASSERT_TRUE(declined) << "the network offer never fails the install";
    EXPECT_EQ(*declined, NetworkStep::notDone) << "but what was asked for (Yes) was not done";
    EXPECT_EQ(boxes, std::vector<std::string>{"48 The network setup did not finish.\n\nthe administrator prompt was "
                                              "declined\n\nThe setup page shows the commands an administrator can run instead."});
    EXPECT_FALSE(std::filesystem::exists(toPath(places.handshakePath(kNetSetupRequestFile))));
}

// The wait takes a result as the answer when it carries the token; what staff are shown and the
// exit status must come from that same answer. A result another account puts in its place a
// moment later (it may replace files in a handshake folder it made itself) says what that account
// likes: it counts as no report, for the setup and for giving the network back alike.
TEST_F(LifecycleTest, AResultSwappedAfterTheWaitIsNoAnswer) {
    answerYes = true;
    settings.noPin = true;
    setupLines = "firewall=failed: netsh: exit status 1\npin=skipped (-no-pin)\n";
    swappedResult = "at=x\nfirewall=ok (TCP 9111 allowed)\npin=skipped (-no-pin)\n";
    auto installed = doInstall(settings, system());
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, NetworkStep::notDone);
    EXPECT_EQ(boxes, std::vector<std::string>{"64 Network setup finished:\n\n(no details were written; see the setup page)"});

    boxes.clear();
    undoLines = "firewall=ok (the rule for TCP 9111 removed)\naddress=failed: discover clinic adapter: none\n";
    swappedResult = "at=x\nfirewall=ok (the rule for TCP 9111 removed)\naddress=ok (no pinned address recorded)\n";
    firewallPresent = true;
    auto removed = doUninstall(settings, system());
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, NetworkStep::notDone);
    EXPECT_EQ(boxes, std::vector<std::string>{
        "48 The network was not all given back:\n\n(no details were written; see the setup page)"});
}

// A handshake folder that cannot be made (a file in its place) stops the offer before the prompt,
// with a warning; the install itself goes on.
TEST_F(LifecycleTest, ARequestThatCannotBeStagedIsNotElevated) {
    answerYes = true;
    const std::string blocker = pub.write("Quorvela Media Server", "a file where the folder should be");
    ASSERT_TRUE(doInstall(settings, system()));
    EXPECT_TRUE(elevated.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with("48 Could not stage the network setup.\n\nmkdir " + blocker)) << boxes[0];
    EXPECT_TRUE(boxes[0].ends_with("\n\nThe setup page shows the commands an administrator can run instead.")) << boxes[0];
    EXPECT_EQ(opened, std::vector<int>{9111});
}

// The handshake folder it makes gets permissions of its own, in which another account's request
// cannot be replaced: that request is passed over, and the setup runs all the same.
TEST_F(LifecycleTest, TheHandshakeFolderItMakesAndAnotherAccountsRequest) {
    answerYes = true;
    ASSERT_TRUE(doInstall(settings, system()));
    EXPECT_EQ(securedFolders, (std::vector<std::pair<std::string, std::string>>{
                                  {videos(), videosFolderDescriptor("S-1-5-21-1004336348-1177238915-682003330-1001")},
                                  {places.handshakeFolder, handshakeFolderDescriptor()}}));

    elevated.clear();
    boxes.clear();
    LifecycleSystem theirsInTheWay = system();
    theirsInTheWay.handshake.writeRequest = [](const Places& where, const NetSetupRequest&) -> Status {
        return std::unexpected(Error("rename " + where.handshakePath(kNetSetupRequestFile) + ": Access is denied."));
    };
    ASSERT_TRUE(doInstall(settings, theirsInTheWay));
    EXPECT_EQ(securedFolders.size(), 2u) << "a folder already there keeps its own";
    EXPECT_EQ(elevated, std::vector<std::string>{destination()}) << "the setup still runs";
    EXPECT_EQ(boxes, std::vector<std::string>{
        "64 Network setup finished:\n\nFirewall: OK \u2014 (TCP 9111 allowed)\nAddress: skipped (-no-pin)"});
    const auto lines = log.snapshot();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l == "network setup: the request could not be staged (rename " + places.handshakePath(kNetSetupRequestFile) +
                        ": Access is denied.); the administrator step takes every value from its command line";
    }));
}

TEST_F(LifecycleTest, ATaskAnAdministratorRegisteredNamesTheCommandToRun) {
    scheduler.tasks[kTask] = {};
    scheduler.denied = {"/create"};
    auto result = doInstall(settings, system());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "A startup entry left by an older version cannot be replaced by this account, because it was registered "
              "with administrator rights.\n\nOpen the Start menu, type PowerShell, right-click Windows PowerShell and "
              "choose Run as administrator. Then run:\n\n    schtasks /delete /tn '" + kTask + "' /f\n\nAfter that, run "
              "this file again");

    // The name comes from the account's name, which PowerShell must take as text only.
    {
        userName = "$(Start-Process calc)`n'x";
        scheduler.tasks.clear();
        scheduler.tasks["Quorvela Media Server - $(Start-Process calc)`n'x"] = {};
        auto quoted = doInstall(settings, system());
        ASSERT_FALSE(quoted);
        EXPECT_NE(quoted.error().message().find("    schtasks /delete /tn 'Quorvela Media Server - $(Start-Process calc)`n''x' /f\n"),
                  std::string::npos)
            << quoted.error().message();
    }

    scheduler.tasks.clear();
    auto plain = doInstall(settings, system());
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(), "register the startup task: exit status 1: ERROR: Access is denied.");
}

TEST_F(LifecycleTest, AServerThatAnswers503For25Seconds) {
    health = 503u;
    auto result = doInstall(settings, system());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the server did not answer after install: health answered 503");
    EXPECT_EQ(healthPorts.size(), 50u) << "every 0.5 s for 25 s";
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(scheduler.tasks.at(kTask).enabled) << "nothing is undone: the triggers go on starting it";
}

TEST_F(LifecycleTest, ShortcutsEscapeEveryKindOfSingleQuote) {
    EXPECT_EQ(psQuote("Dr O\u2019Brien\u2019s 'clips' \u2018a\u2019 \u201Ab\u201B"),
              "Dr O\u2019\u2019Brien\u2019\u2019s ''clips'' \u2018\u2018a\u2019\u2019 \u201A\u201Ab\u201B\u201B");
    powershellResult = {"Exception calling CreateShortcut", std::unexpected(Error("exit status 1"))};
    createShortcuts(system(), "C:\\Dr O\u2019Brien\u2019s clips", 9111, "C:\\Users\\O\u2019Brien\\quorvela-media-server.exe");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("$d.TargetPath = 'C:\\Dr O\u2019\u2019Brien\u2019\u2019s clips'; "), std::string::npos);
    EXPECT_NE(scripts[0].find("$s.IconLocation = 'C:\\Users\\O\u2019\u2019Brien\\quorvela-media-server.exe,0'; "), std::string::npos);
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{
        "shortcuts could not be created (exit status 1: Exception calling CreateShortcut); everything else is unaffected"});
}

TEST_F(LifecycleTest, StopAndStart) {
    auto notInstalled = doStop(system());
    ASSERT_FALSE(notInstalled);
    EXPECT_EQ(notInstalled.error().message(), "the media server is not installed for this account, so there is nothing to stop");
    EXPECT_EQ(doStart(settings, system()).error().message(),
              "the media server is not installed for this account. Run the downloaded file once to install it");

    scheduler.tasks[kTask] = {"", true, true};
    scheduler.denied = {"/change"};
    EXPECT_EQ(doStop(system()).error().message(), "disable the startup entry: exit status 1: ERROR: Access is denied.");
    EXPECT_TRUE(scheduler.tasks.at(kTask).running) << "the server keeps running";

    scheduler.denied.clear();
    ASSERT_TRUE(doStop(system()));
    EXPECT_FALSE(scheduler.tasks.at(kTask).enabled);
    EXPECT_FALSE(scheduler.tasks.at(kTask).running);
    EXPECT_EQ(killed, 1);

    settings.port = 8080;
    ASSERT_TRUE(doStart(settings, system()));
    EXPECT_TRUE(scheduler.tasks.at(kTask).enabled);
    EXPECT_TRUE(scheduler.tasks.at(kTask).running);
    EXPECT_EQ(healthPorts, std::vector<std::int64_t>{8080});
}

TEST_F(LifecycleTest, UninstallCases) {
    // The task already gone: its failed delete is not worth a line, and nothing needs an administrator.
    auto removed = doUninstall(settings, system());
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, NetworkStep::notOffered) << "nothing of the network setup is there to give back";
    EXPECT_TRUE(log.snapshot().empty());
    EXPECT_EQ(scripts.size(), 2u) << "both shortcut names, each from both places";
    EXPECT_NE(scripts[1].find("'Quorvela Media Server.lnk'), (Join-Path ([Environment]::GetFolderPath('Programs')) "
                              "'Quorvela Media Server.lnk')"),
              std::string::npos);

    // A boot task and a logon task this account cannot delete.
    scheduler.tasks[kTask] = {};
    scheduler.tasks["QuorvelaMediaServer"] = {};
    scheduler.denied = {"/delete"};
    firewallPresent = true;
    auto result = doUninstall(settings, system());
    ASSERT_FALSE(result);
    EXPECT_TRUE(isAdminInstruction(result.error())) << "the exit status tells it from a failure";
    EXPECT_TRUE(questions.empty()) << "the network is asked about once the rest is gone";
    EXPECT_TRUE(result.error().message().starts_with("Part of the install needs administrator rights to remove.\n\n"));
    EXPECT_NE(result.error().message().find("Then run:\n\n    schtasks /delete /tn '" + kTask +
                                            "' /f\n    schtasks /delete /tn 'QuorvelaMediaServer' /f\n\n"),
              std::string::npos);
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"could not delete the task as this user (exit status 1: ERROR: Access is denied.)"});
}

// When the network setup left anything (a pinned address, the firewall rule), the uninstall asks
// whether to give it back; Yes starts the running program (there for certain: the installed copy
// goes after the uninstall returns) elevated with -net-undo, and shows what it did.
TEST_F(LifecycleTest, UninstallOffersToGiveTheNetworkBack) {
    const std::string state = joinPath({local.path(), "Quorvela Media Server"});
    const std::string pinLine = "\u2022 Put this machine's address back on automatic addressing (DHCP), as before it was fixed\n";
    const std::string ruleLine = "\u2022 Remove the firewall rule that lets the TVs in on TCP port 9111\n";
    const std::string given = "Firewall: OK \u2014 (the rule for TCP 9111 removed)\nAddress: OK \u2014 192.168.1.244 given "
                              "back: \"Ethernet\" is on automatic addressing (DHCP)";
    const std::string notGiven = "firewall=ok (the rule for TCP 9111 removed)\naddress=failed: set \"Ethernet\" back to "
                                 "automatic addressing: exit status 1\n";
    struct Case {
        const char* name;
        bool pinned;
        Result<bool> rule;
        bool yes;
        std::optional<std::string> lines;  // the question's, when it is asked
        NetworkStep want;
        std::vector<std::string> boxes;
        Status elevation = {};
        std::string undoLines = "";  // the fixture's when empty
    } cases[] = {
        {"nothing left: not asked", false, false, true, std::nullopt, NetworkStep::notOffered, {}},
        {"the firewall check failing and nothing pinned: not asked", false,
         std::unexpected(Error("firewall check is not supported on this build")), true, std::nullopt,
         NetworkStep::notOffered, {}},
        {"a pin, No", true, false, false, pinLine, NetworkStep::declined, {}},
        {"a pin and the rule, Yes", true, true, true, pinLine + ruleLine, NetworkStep::done,
         {"64 The network was given back:\n\n" + given}},
        {"the rule alone, Yes, and the adapter could not be set back", false, true, true, ruleLine, NetworkStep::notDone,
         {"48 The network was not all given back:\n\nFirewall: OK \u2014 (the rule for TCP 9111 removed)\nAddress: failed: "
          "set \"Ethernet\" back to automatic addressing: exit status 1"},
         {}, notGiven},
        {"a pin, Yes, the prompt declined", true, false, true, pinLine, NetworkStep::notDone,
         {"48 The network was not given back.\n\nthe administrator prompt was declined"},
         std::unexpected(Error("the administrator prompt was declined"))},
    };
    const std::string fixtureUndo = undoLines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        boxes.clear();
        elevated.clear();
        elevatedArgs.clear();
        std::error_code ignored;
        std::filesystem::remove(toPath(joinPath({state, "pinned-address.txt"})), ignored);
        if (c.pinned) {
            ASSERT_TRUE(writePinnedAddress(state, *IPAddress::parse("192.168.1.244")));
        }
        firewallPresent = c.rule;
        answerYes = c.yes;
        elevation = c.elevation;
        undoLines = c.undoLines.empty() ? fixtureUndo : c.undoLines;

        auto removed = doUninstall(settings, system());
        ASSERT_TRUE(removed);
        EXPECT_EQ(*removed, c.want);
        if (!c.lines) {
            EXPECT_TRUE(questions.empty());
        } else {
            EXPECT_EQ(questions, std::vector<std::string>{"Also give the network back?\n\n" + *c.lines +
                                                           "\nWindows will ask for administrator permission once. Choose "
                                                           "No to leave the network as it is."});
        }
        EXPECT_EQ(boxes, c.boxes);
        const bool asked = c.lines && c.yes;
        EXPECT_EQ(elevated, asked ? std::vector<std::string>{running} : std::vector<std::string>{})
            << "the running program, once, and only on Yes";
        if (asked && c.elevation) {
            EXPECT_EQ(elevatedArgs, (std::vector<std::string>{"-net-undo", "-statedir", state, "-port", "9111",
                                                              "-net-setup-token", elevatedToken}));
            EXPECT_EQ(elevatedToken.size(), 32u);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(toPath(places.handshakePath(kNetSetupRequestFile))))
        << "giving back stages no request: the step takes nothing from the shared folder";
}

TEST_F(LifecycleTest, RemovingTheInstalledCopy) {
    ASSERT_TRUE(sys::makeDirs(joinPath({local.path(), "Quorvela Media Server"})));
    ASSERT_TRUE(writeWholeFile(destination(), "x"));
    removeInstalledCopy(places, system());
    EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({local.path(), "Quorvela Media Server"})))) << "file and empty folder";
    EXPECT_TRUE(detached.empty());

    // A copy that cannot be deleted now (here: a folder in its place) is deleted after this process.
    ASSERT_TRUE(sys::makeDirs(joinPath({destination(), "busy"})));
    removeInstalledCopy(places, system());
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0], "cmd.exe /c ping 127.0.0.1 -n 6 >nul & del /f /q \"" + destination() + "\" & rmdir \"" +
                               joinPath({local.path(), "Quorvela Media Server"}) + "\"");
    EXPECT_EQ(log.snapshot().back(), "scheduled removal of " + destination() + " once this process exits");
}

TEST_F(LifecycleTest, AnInstallPathThatCmdCouldMisreadIsLeftForTheHand) {
    for (const char* odd : {"100%", "R&D"}) {
        SCOPED_TRACE(odd);
        test::TempDir other;
        const std::string folder = joinPath({other.path(), odd});
        const Places oddPlaces = placesFrom(folder, pub.path(), "", sys::tempDir());
        const std::string exe = joinPath({folder, "Quorvela Media Server", "quorvela-media-server.exe"});
        ASSERT_TRUE(sys::makeDirs(joinPath({exe, "busy"})));
        removeInstalledCopy(oddPlaces, system());
        EXPECT_TRUE(detached.empty()) << "nothing scheduled";
        EXPECT_EQ(log.snapshot().back(), "cannot safely schedule removal of " + exe + "; delete that folder by hand");
    }
    EXPECT_FALSE(deferredDeleteCommand("C:\\a\"b\\x.exe", "C:\\a"));
    EXPECT_FALSE(safeForCmd(""));
    EXPECT_TRUE(safeForCmd("C:\\Users\\ana\\AppData\\Local\\Quorvela Media Server"));
}

TEST_F(LifecycleTest, BootInstall) {
    test::TempDir work;
    ASSERT_TRUE(sys::makeDirs(joinPath({work.path(), "clinic videos"})));
    LifecycleSystem inWork = system();
    inWork.files.absolutePath = [&](std::string_view path) -> Result<std::string> { return joinPath({work.path(), path}); };
    settings.serveDir = "clinic videos";
    settings.port = 8080;
    const Status result = doInstallBoot(settings, inWork);
    ASSERT_TRUE(result) << result.error().message();
    const std::string definition = scheduler.tasks.at("QuorvelaMediaServer").definition;
    const std::string absolute = joinPath({work.path(), "clinic videos"});
    EXPECT_NE(definition.find(utf16LE("-run -dir &#34;" + absolute + "&#34; -port 8080").substr(2)), std::string::npos)
        << "the folder made absolute";
    EXPECT_NE(definition.find(utf16LE("<UserId>S-1-5-18</UserId>").substr(2)), std::string::npos);
    EXPECT_EQ(scheduler.operations(), std::vector<std::string>{"/create QuorvelaMediaServer"}) << "nothing started";
    EXPECT_EQ(log.snapshot().back(), "installed: task QuorvelaMediaServer starts at boot; serving " + absolute + " on port 8080");
    EXPECT_FALSE(std::filesystem::exists(toPath(destination()))) << "nothing copied";

    settings.serveDir = joinPath({work.path(), "missing"});
    auto missing = doInstallBoot(settings, system());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("directory " + quoteText(joinPath({work.path(), "missing"})) + " is not a folder ("));

    scheduler.denied = {"/create"};
    settings.serveDir = absolute;
    EXPECT_EQ(doInstallBoot(settings, system()).error().message(),
              "registering the boot task failed (run this as Administrator): exit status 1 (ERROR: Access is denied.)");
    settings.serveDir = "";  // no -dir, and no public folder to default to
    EXPECT_EQ(doInstallBoot(settings, system()).error().message(), "-install-boot needs -dir: the folder the server should serve");
}

// The boot task runs the program as the system account: from a folder other accounts can change
// (a Downloads folder, %PUBLIC%), or as a file they can change, it is refused before anything is
// registered.
TEST_F(LifecycleTest, BootInstallOnlyFromWhereAdministratorsAloneCanChangeIt) {
    test::TempDir work;
    const std::string folder = parentFolder(running);
    const std::string refusal = "the boot task would run this program as the system account, but accounts other than "
                                "administrators can change {}. Copy quorvela-media-server.exe into a folder only "
                                "administrators can write, such as C:\\Program Files\\Quorvela Media Server, and run it "
                                "with -install-boot from there";
    struct Case { const char* name; std::string path; Result<bool> answer; std::string error; } cases[] = {
        {"the folder", folder, true, fmt::format(fmt::runtime(refusal), quoteText(folder))},
        {"the file", running, true, fmt::format(fmt::runtime(refusal), quoteText(running))},
        {"a check that fails", folder, std::unexpected(Error("read the permissions of x: access is denied")),
         "check who can change " + quoteText(folder) + ": read the permissions of x: access is denied"},
    };
    settings.serveDir = work.path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changeable = {{c.path, c.answer}};
        auto refused = doInstallBoot(settings, system());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), c.error);
        EXPECT_TRUE(scheduler.operations().empty()) << "nothing registered";
    }
    changeable.clear();
    EXPECT_TRUE(doInstallBoot(settings, system()));
}

// Each health GET has its own time-out: a server that accepts and never answers cannot hold the
// installer past its deadline.
TEST(HealthCheck, AServerThatNeverAnswersTimesOut) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto result = getHealthStatus(silent.local_endpoint().port(), 200ms);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("Get \"http://127.0.0.1:")) << result.error().message();

    test::TempDir folder;
    test::RunningServer server(MediaServer{folder.path(), folder.path(), 0, "", {}});
    EXPECT_EQ(getHealthStatus(server.port(), 3s).value_or(0), 200u);
}

}  // namespace
}  // namespace qms
