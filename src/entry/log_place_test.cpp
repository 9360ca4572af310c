// Where the -run server's log goes, and what it says, for each way the tries can go.
#include "entry/log_place.hpp"

#include <gtest/gtest.h>

#include "support/folder_trust.hpp"
#include "support/paths.hpp"
#include "support/platform.hpp"

namespace qms {
namespace {

// The usual places, in this build's own path words.
const std::string kLocal = kIsWindows ? "C:\\Users\\ana\\AppData\\Local" : "/home/ana/.local";
const std::string kData = kIsWindows ? "C:\\ProgramData" : "/programdata";
const std::string kTemp = kIsWindows ? "C:\\Temp" : "/tmp";
const Places kWindows = placesFrom(kLocal, kIsWindows ? "C:\\Users\\Public" : "/home/public", kData, kTemp);
const Places kNoProgramData = placesFrom("", "", "", kTemp);
const std::string kLogs = joinPath({kData, "Quorvela", "ClinicServer", "logs"});
const std::string kState = joinPath({kLocal, "Quorvela Media Server"});
const std::string kNamedLogs = kIsWindows ? "D:\\logs" : "/srv/logs";
const std::string kNamedState = kIsWindows ? "D:\\state" : "/srv/state";

Settings settingsOf(const Places& places, std::string logDir = {}, std::string stateDir = {}) {
    Settings s{.places = places};
    s.logDir = logDir;
    s.runLogDir = logDir.empty() ? places.defaultLogDir : logDir;
    s.stateDir = stateDir.empty() ? places.userStateDir : stateDir;
    return s;
}

TEST(LogPlaces, WhatIsJudgedAndMade) {
    const std::string sid = "S-1-5-21-1-2-3-1001";
    const LogPlaces boot = logPlaces(settingsOf(kWindows), "");
    EXPECT_FALSE(boot.named);
    EXPECT_EQ(boot.usual.path, kLogs);
    EXPECT_EQ(boot.usual.judgedLevels, 3u) << "Quorvela, ClinicServer and logs: every level the server makes";
    EXPECT_EQ(boot.usual.windowsSecurity, madeFolderSecurity(""));
    EXPECT_EQ(boot.fallback.path, kState);
    EXPECT_EQ(boot.fallback.judgedLevels, 1u);
    EXPECT_EQ(boot.fallback.windowsSecurity, "") << "the state folder inherits the profile's own permissions";

    const LogPlaces standard = logPlaces(settingsOf(kWindows), sid);
    EXPECT_EQ(standard.usual.windowsSecurity, madeFolderSecurity(sid)) << "a standard account may write its own log";

    const LogPlaces named = logPlaces(settingsOf(kWindows, kNamedLogs, kNamedState), sid);
    EXPECT_TRUE(named.named);
    EXPECT_EQ(named.usual.path, kNamedLogs);
    EXPECT_EQ(named.usual.judgedLevels, 0u) << "staff's choice: only links are refused";
    EXPECT_EQ(named.usual.windowsSecurity, "");
    EXPECT_EQ(named.usual.fix, "give -logdir the folder itself, not a way through a link");
    EXPECT_EQ(named.fallback.judgedLevels, 0u);
    EXPECT_EQ(named.fallback.fix, "give -statedir the folder itself, not a way through a link");

    const LogPlaces temporary = logPlaces(settingsOf(kNoProgramData), "");
    EXPECT_EQ(temporary.usual.path, kTemp);
    EXPECT_EQ(temporary.usual.judgedLevels, 1u) << "the temporary folder itself";
    EXPECT_EQ(temporary.usual.fix, "give -logdir a folder that only this account can change");
}

TEST(LogPlaces, WhenTheStateFolderIsTried) {
    const LogPlaces usual = logPlaces(settingsOf(kWindows), "");
    const LogPlaces named = logPlaces(settingsOf(kWindows, kNamedLogs, kNamedState), "");
    const LogPlaces same = logPlaces(settingsOf(kNoProgramData), "");  // both are /tmp
    struct Case {
        const char* name;
        const LogPlaces& places;
        LogTry tried;
        bool fallback;
    } cases[] = {
        {"opened", usual, {true, false, ""}, false},
        {"the default refused", usual, {false, true, "why"}, true},
        {"the default failed", usual, {false, false, "access is denied"}, true},
        {"-logdir refused", named, {false, true, "why"}, true},
        {"-logdir failed: standard output, as ever", named, {false, false, "not a directory"}, false},
        {"the state folder is the same folder", same, {false, true, "why"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tryFallback(c.places, c.tried), c.fallback);
    }
}

TEST(LogPlaces, WhatIsSaid) {
    const LogPlaces usual = logPlaces(settingsOf(kWindows), "");
    const LogPlaces named = logPlaces(settingsOf(kWindows, kNamedLogs, kNamedState), "");
    const std::string linked = joinPath({kData, "Quorvela"}) + " is a link (a junction or symbolic link), which may lead anywhere";
    const std::string notLogging = "not logging into " + kLogs + ": " + linked;
    const std::string cannot = "could not open a log file in " + kNamedLogs + " (hold " + kNamedLogs +
                               ": not a directory); logging to stdout only";
    const std::string namedLinked = "not logging into " + kNamedLogs + ": it is a link; logging into " + kNamedState + " instead";
    struct Case {
        const char* name;
        const LogPlaces& places;
        LogTry first;
        std::optional<LogTry> second;
        LogStory story;
    } cases[] = {
        {"the usual folder", usual, {true, false, ""}, std::nullopt, {kLogs, "", ""}},
        {"refused, next to the state", usual, {false, true, linked}, LogTry{true, false, ""},
         {kState, "log: " + notLogging + "; logging into " + kState + " instead", notLogging + "; logging into " + kState + " instead"}},
        {"refused, and the state folder too", usual, {false, true, linked}, LogTry{false, true, "theirs"},
         {"", "log: " + notLogging + "; nor into " + kState + ": theirs; logging to stdout only",
          notLogging + "; nor into " + kState + ": theirs; logging to stdout only"}},
        {"refused, with no other folder to try", usual, {false, true, linked}, std::nullopt,
         {"", "log: " + notLogging + "; logging to stdout only", notLogging + "; logging to stdout only"}},
        {"a -logdir that cannot be opened, as ever", named, {false, false, "hold " + kNamedLogs + ": not a directory"},
         std::nullopt, {"", cannot, cannot}},
        {"a linked -logdir, next to the state", named, {false, true, "it is a link"}, LogTry{true, false, ""},
         {kNamedState, "log: " + namedLinked, namedLinked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogStory story = logStory(c.places, c.first, c.second);
        EXPECT_EQ(story.dir, c.story.dir);
        EXPECT_EQ(story.line, c.story.line);
        EXPECT_EQ(story.note, c.story.note);
    }
}

}  // namespace
}  // namespace qms
