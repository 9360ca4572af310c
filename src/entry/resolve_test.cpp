// Where things live for set and unset environment variables, which value wins, and the elevated
// setup's command line read back as it was written.
#include "entry/resolve.hpp"

#include <gtest/gtest.h>

#include "support/log_file.hpp"
#include "support/paths.hpp"
#include "support/platform.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(Places, FromTheVariables) {
    const std::string pub = kIsWindows ? "C:\\Users\\Public" : "/home/public";
    const std::string local = kIsWindows ? "C:\\Users\\ana\\AppData\\Local" : "/home/ana/.local";
    const std::string data = kIsWindows ? "C:\\ProgramData" : "/var/lib";
    const std::string temp = kIsWindows ? "C:\\Temp" : "/tmp";
    const std::string app = "Quorvela Media Server";

    const Places all = placesFrom(local, pub, data, temp);
    EXPECT_EQ(all.installDest, joinPath({local, app, "quorvela-media-server.exe"}));
    EXPECT_EQ(all.defaultVideosDir, joinPath({pub, "Quorvela Videos"}));
    EXPECT_EQ(all.userStateDir, joinPath({local, app}));
    EXPECT_EQ(all.handshakePath("net-setup.request"), joinPath({pub, app, "net-setup.request"}));
    EXPECT_EQ(joinPath({all.defaultLogDir, kLogFileName}),
              kIsWindows ? "C:\\ProgramData\\Quorvela\\ClinicServer\\logs\\media-server.log"
                         : "/var/lib/Quorvela/ClinicServer/logs/media-server.log");

    const Places none = placesFrom("", "", "", temp);
    EXPECT_EQ(none.installDest, joinPath({app, "quorvela-media-server.exe"})) << "relative";
    EXPECT_EQ(none.defaultVideosDir, "") << "no default folder";
    EXPECT_EQ(none.userStateDir, temp);
    EXPECT_EQ(none.handshakePath("net-setup.request"), joinPath({temp, "net-setup.request"}));
    EXPECT_EQ(none.defaultLogDir, temp);

    test::ScopedEnv publicEnv("PUBLIC", pub);
    test::ScopedEnv localEnv("LOCALAPPDATA", "");
    test::ScopedEnv dataEnv("ProgramData", data);
    const Places fromEnvironment = placesFromEnvironment();
    EXPECT_EQ(fromEnvironment.defaultVideosDir, all.defaultVideosDir);
    EXPECT_EQ(fromEnvironment.userStateDir, sys::tempDir());
    EXPECT_EQ(fromEnvironment.defaultLogDir, all.defaultLogDir);
}

TEST(ResolveSettings, AGivenFlagWinsAndIsKeptAsWritten) {
    const Places places = placesFrom("L", "P", "D", "T");
    const Settings defaults = resolveSettings(Flags{}, places);
    EXPECT_EQ(defaults.serveDir, places.defaultVideosDir);
    EXPECT_EQ(defaults.stateDir, places.userStateDir);
    EXPECT_EQ(defaults.port, 9111);
    EXPECT_EQ(defaults.bind, "0.0.0.0");
    EXPECT_EQ(defaults.logDir, "") << "passed on only when given";
    EXPECT_EQ(defaults.runLogDir, places.defaultLogDir);
    EXPECT_FALSE(defaults.noPin);

    const Settings given = resolveSettings(
        parseCommandLine("p", {"-dir", "videos/./", "-port", "8080", "-logdir", "logs", "-statedir", "state", "-no-pin"}).flags,
        places);
    EXPECT_EQ(given.serveDir, "videos/./");
    EXPECT_EQ(given.stateDir, "state");
    EXPECT_EQ(given.port, 8080);
    EXPECT_EQ(given.logDir, "logs");
    EXPECT_EQ(given.runLogDir, "logs");
    EXPECT_TRUE(given.noPin);
    EXPECT_EQ(given.places.installDest, places.installDest);

    // Given empty or zero is given: every address, and a port the system picks.
    const Settings empty = resolveSettings(parseCommandLine("p", {"-bind=", "-port=0"}).flags, places);
    EXPECT_EQ(empty.bind, "");
    EXPECT_EQ(empty.port, 0);
}

// What the installer writes for its elevated copy is what that copy reads: every field given or
// not, odd values included.
TEST(NetSetupCommand, ReadsBackWhatItsArgumentsSay) {
    const NetSetupCommand cases[] = {
        {},
        {.stateDir = "C:\\Users\\ana\\AppData\\Local\\Quorvela Media Server", .port = 9111, .token = "0123abcd"},
        {.stateDir = "", .port = 1, .logDir = "C:\\Logs\\-dir", .noPin = true, .token = ""},
        {.port = 65535, .noPin = false},
        {.logDir = "--", .token = "-no-pin"},
    };
    for (const NetSetupCommand& c : cases) {
        const std::vector<std::string> arguments = netSetupArguments(c);
        SCOPED_TRACE(testing::PrintToString(arguments));
        ASSERT_EQ(arguments.at(0), "-net-setup");
        const ParseOutcome parsed = parseCommandLine("quorvela-media-server", arguments);
        ASSERT_EQ(parsed.kind, ParseOutcome::Kind::ok) << parsed.output;
        EXPECT_TRUE(parsed.flags.netSetup);
        EXPECT_EQ(netSetupCommand(parsed.flags), c);
    }
}

}  // namespace
}  // namespace qms
