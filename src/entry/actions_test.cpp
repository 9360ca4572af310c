// Which action runs for which command line, and what staff are told afterwards.
#include "entry/actions.hpp"
#include "entry/resolve.hpp"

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
    struct Case { const char* name; Flags flags; bool consoleBuild; Action want; } cases[] = {
        {"double-click", f(), false, Action::install},
        {"console build, no flags", f(), true, Action::serve},
        {"-install with -console", f(install, console), false, Action::serve},
        {"-run beats -net-setup", f(run, netSetup), false, Action::serve},
        {"-net-setup beats -uninstall", f(uninstall, netSetup), false, Action::networkSetup},
        {"-net-setup in a console build", f(netSetup), true, Action::networkSetup},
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
    ActionTable table() {
        ActionTable t;
        t.isConsoleBuild = [] { return false; };
        t.serveForeground = [this] { events.push_back("serve"); return 7; };
        t.doNetSetup = [this] { events.push_back("net setup"); };
        auto op = [this](std::string name) { return [this, name]() -> Status { events.push_back(name); return next; }; };
        t.doInstall = op("install");
        t.doInstallBoot = op("boot install");
        t.doUninstall = op("uninstall");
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

TEST(OsMain, ReportsEachOutcome) {
    const Error boom("exit status 1");
    struct Case { const char* name; Flags flags; bool fails; std::vector<std::string> want; int status; } cases[] = {
        {"install fails", Flags{.install = true}, true,
         {"install", "alert 16: Install failed.\n\nexit status 1"}, 0},
        {"install succeeds quietly", Flags{.install = true}, false, {"install"}, 0},
        {"boot install on 8080", Flags{.port = 8080, .installBoot = true, .given = {"port"}}, false,
         {"boot install",
          "alert 64: Quorvela Media Server installed as a boot task and serving on port 8080."}, 0},
        {"boot install fails", Flags{.installBoot = true}, true,
         {"boot install", "alert 16: The boot install failed.\n\nexit status 1"}, 0},
        {"uninstall removes the copy after the box", Flags{.uninstall = true}, false,
         {"uninstall", "alert 64: Quorvela Media Server removed. The videos folder was left in place.",
          "remove copy"}, 0},
        {"uninstall fails", Flags{.uninstall = true}, true,
         {"uninstall", "alert 16: Could not remove the media server.\n\nexit status 1"}, 0},
        {"stop", Flags{.stop = true}, false,
         {"stop",
          "alert 64: Quorvela Media Server stopped. It will stay stopped, including after a restart, until you run it "
          "again with -start."}, 0},
        {"stop fails", Flags{.stop = true}, true,
         {"stop", "alert 16: Could not stop the media server.\n\nexit status 1"}, 0},
        {"start opens the page on the port", Flags{.port = 8080, .start = true, .given = {"port"}}, false,
         {"start", "open page 8080"}, 0},
        {"start opens the page on the default port", Flags{.start = true}, false, {"start", "open page 9111"}, 0},
        {"start fails", Flags{.start = true}, true,
         {"start", "alert 16: Could not start the media server.\n\nexit status 1"}, 0},
        {"-net-setup", Flags{.netSetup = true}, false, {"net setup"}, 0},
        {"serve passes the status through", Flags{.console = true}, false, {"serve"}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        if (c.fails) r.next = std::unexpected(boom);
        EXPECT_EQ(osMain(c.flags, resolveSettings(c.flags, Places{}), r.table()), c.status);
        EXPECT_EQ(r.events, c.want);
    }
}

}  // namespace
}  // namespace qms
