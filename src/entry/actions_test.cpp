// Which action runs for which command line, and what staff are told afterwards.
#include "entry/actions.hpp"
#include "entry/resolve.hpp"
#include "install/windows_text.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

TEST(ChosenAction, FirstRuleWins) {
    auto f = [](auto&&... setters) {
        Flags v;
        (setters(v), ...);
        return v;
    };
    auto install = [](Flags& v) { v.install = true; };
    auto console = [](Flags& v) { v.console = true; };
    auto run = [](Flags& v) { v.run = true; };
    auto uninstall = [](Flags& v) { v.uninstall = true; };
    auto stop = [](Flags& v) { v.stop = true; };
    auto start = [](Flags& v) { v.start = true; };
    auto boot = [](Flags& v) { v.installBoot = true; };
    auto netSetup = [](Flags& v) { v.netSetup = true; };
    auto netUndo = [](Flags& v) { v.netUndo = true; };
    auto token = [](Flags& v) {
        v.netSetupToken = "c0ffee";
        v.given.emplace_back("net-setup-token");
    };
    struct Case { const char* name; Flags flags; bool consoleBuild; Action want; } cases[] = {
        {"double-click", f(), false, Action::install},
        {"console build, no flags", f(), true, Action::serve},
        {"-install with -console", f(install, console), false, Action::serve},
        {"-run beats -net-setup", f(run, netSetup), false, Action::serve},
        {"-net-setup beats -uninstall", f(uninstall, netSetup), false, Action::networkSetup},
        {"-net-setup in a console build", f(netSetup), true, Action::networkSetup},
        {"-net-undo asks for the step", f(netUndo), false, Action::networkUndo},
        {"-net-undo with the asking program's token is the step", f(netUndo, token), false, Action::networkUndoStep},
        {"-net-setup beats -net-undo", f(netUndo, netSetup, token), false, Action::networkSetup},
        {"-net-undo beats -uninstall", f(uninstall, netUndo), false, Action::networkUndo},
        {"-run beats -net-undo", f(run, netUndo, token), false, Action::serve},
        {"-stop with -start", f(stop, start), false, Action::stop},
        {"-start", f(start), true, Action::start},
        {"-install-boot before -install", f(boot, install), false, Action::bootInstall},
        {"-install in a console build", f(install), true, Action::install},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chosenAction(c.flags, c.consoleBuild), c.want);
    }
}

TEST(IsConsoleName, FileNameOnlyAnyCase) {
    EXPECT_TRUE(isConsoleName("C:\\x\\quorvela-media-server-Console.exe"));
    EXPECT_TRUE(isConsoleName("/opt/CONSOLE"));
    EXPECT_FALSE(isConsoleName("C:\\console\\quorvela-media-server.exe"));
    EXPECT_FALSE(isConsoleName(""));
}

// Runs osMain over fakes and records what people would see.
struct Recorder {
    std::vector<std::string> events;
    Status next;
    NetworkStep network = NetworkStep::notOffered;  // what the install's or uninstall's network step came to
    bool stepDone = true;                           // what an elevated step reports
    NetworkStep asked = NetworkStep::done;          // what asking for the give-back came to
    ActionTable table() {
        ActionTable t;
        t.isConsoleBuild = [] { return false; };
        t.serveForeground = [this] { events.push_back("serve"); return 7; };
        t.doNetSetup = [this] { events.push_back("net setup"); return stepDone; };
        t.doNetUndoStep = [this] { events.push_back("net undo step"); return stepDone; };
        t.doNetUndo = [this] { events.push_back("ask for net undo"); return asked; };
        auto op = [this](std::string name) { return [this, name]() -> Status { events.push_back(name); return next; }; };
        auto withNetwork = [this](std::string name) {
            return [this, name]() -> Result<NetworkStep> {
                events.push_back(name);
                if (!next) return std::unexpected(next.error());
                return network;
            };
        };
        t.doInstall = withNetwork("install");
        t.doInstallBoot = op("boot install");
        t.doUninstall = withNetwork("uninstall");
        t.doStop = op("stop");
        t.doStart = op("start");
        t.removeInstalledCopy = [this] { events.push_back("remove copy"); };
        t.alert = [this](std::string_view text, unsigned style) {
            events.push_back("alert " + std::to_string(style) + ": " + std::string(text));
        };
        t.openStatusPage = [this](int port) { events.push_back("open page " + std::to_string(port)); };
        return t;
    }
};

// Each action's outcome, what staff see of it, and the exit status a script sees: 0 it did what
// was asked (a question answered No included), 1 it did not, 3 the administrator instruction.
TEST(OsMain, EachOutcomeAndItsExitStatus) {
    const Error boom("exit status 1");
    const Error admin = adminInstruction("Part of the install needs administrator rights to remove.",
                                         {"schtasks /delete /tn 'QuorvelaMediaServer' /f"});
    const std::string adminBox = "alert 16: Could not remove the media server.\n\n" + admin.message();
    struct Case {
        const char* name;
        Flags flags;
        Status result;
        std::vector<std::string> want;
        int status;
        NetworkStep network = NetworkStep::notOffered;
        bool stepDone = true;
        NetworkStep asked = NetworkStep::done;
    } cases[] = {
        {"install fails", Flags{.install = true}, std::unexpected(boom),
         {"install", "alert 16: Install failed.\n\nexit status 1"}, 1},
        {"install succeeds quietly", Flags{.install = true}, {}, {"install"}, 0},
        {"install, the network question answered No", Flags{.install = true}, {}, {"install"}, 0, NetworkStep::declined},
        {"install, the network set up on Yes", Flags{.install = true}, {}, {"install"}, 0, NetworkStep::done},
        {"install, the network setup on Yes did not finish", Flags{.install = true}, {}, {"install"}, 1,
         NetworkStep::notDone},
        {"install that needs an administrator", Flags{.install = true}, std::unexpected(admin),
         {"install", "alert 16: Install failed.\n\n" + admin.message()}, 3},
        {"boot install on 8080", Flags{.port = 8080, .installBoot = true, .given = {"port"}}, {},
         {"boot install",
          "alert 64: Quorvela Media Server installed as a boot task and serving on port 8080."}, 0},
        {"boot install fails", Flags{.installBoot = true}, std::unexpected(boom),
         {"boot install", "alert 16: The boot install failed.\n\nexit status 1"}, 1},
        {"uninstall removes the copy after the box", Flags{.uninstall = true}, {},
         {"uninstall", "alert 64: Quorvela Media Server removed. The videos folder was left in place.",
          "remove copy"}, 0},
        {"uninstall, the network given back too", Flags{.uninstall = true}, {},
         {"uninstall", "alert 64: Quorvela Media Server removed. The videos folder was left in place.",
          "remove copy"}, 0, NetworkStep::done},
        {"uninstall, the network kept (No)", Flags{.uninstall = true}, {},
         {"uninstall", "alert 64: Quorvela Media Server removed. The videos folder was left in place.",
          "remove copy"}, 0, NetworkStep::declined},
        {"uninstall, the network not given back: removed all the same", Flags{.uninstall = true}, {},
         {"uninstall", "alert 64: Quorvela Media Server removed. The videos folder was left in place.",
          "remove copy"}, 1, NetworkStep::notDone},
        {"uninstall fails", Flags{.uninstall = true}, std::unexpected(boom),
         {"uninstall", "alert 16: Could not remove the media server.\n\nexit status 1"}, 1},
        {"uninstall that needs an administrator", Flags{.uninstall = true}, std::unexpected(admin),
         {"uninstall", adminBox}, 3},
        {"stop", Flags{.stop = true}, {},
         {"stop",
          "alert 64: Quorvela Media Server stopped. It will stay stopped, including after a restart, until you run it "
          "again with -start."}, 0},
        {"stop fails", Flags{.stop = true}, std::unexpected(boom),
         {"stop", "alert 16: Could not stop the media server.\n\nexit status 1"}, 1},
        {"start opens the page on the port", Flags{.port = 8080, .start = true, .given = {"port"}}, {},
         {"start", "open page 8080"}, 0},
        {"start opens the page on the default port", Flags{.start = true}, {}, {"start", "open page 9111"}, 0},
        {"start fails", Flags{.start = true}, std::unexpected(boom),
         {"start", "alert 16: Could not start the media server.\n\nexit status 1"}, 1},
        {"-net-setup, every outcome done", Flags{.netSetup = true}, {}, {"net setup"}, 0},
        {"-net-setup, an outcome failed", Flags{.netSetup = true}, {}, {"net setup"}, 1, NetworkStep::notOffered, false},
        {"-net-undo step, every outcome done", Flags{.netUndo = true, .given = {"net-setup-token"}}, {}, {"net undo step"}, 0},
        {"-net-undo step, an outcome failed", Flags{.netUndo = true, .given = {"net-setup-token"}}, {}, {"net undo step"}, 1,
         NetworkStep::notOffered, false},
        {"-net-undo, given back", Flags{.netUndo = true}, {}, {"ask for net undo"}, 0},
        {"-net-undo, not given back", Flags{.netUndo = true}, {}, {"ask for net undo"}, 1, NetworkStep::notOffered, true,
         NetworkStep::notDone},
        {"serve passes the status through", Flags{.console = true}, {}, {"serve"}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.next = c.result;
        r.network = c.network;
        r.stepDone = c.stepDone;
        r.asked = c.asked;
        EXPECT_EQ(osMain(c.flags, resolveSettings(c.flags, Places{}), r.table()), c.status);
        EXPECT_EQ(r.events, c.want);
    }
}

}  // namespace
}  // namespace qms
