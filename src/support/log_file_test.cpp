#include "support/log_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "support/log_file_test_support.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

// Every line of the log and its older files, oldest first.
std::vector<std::string> linesOfLog(const std::string& folder, int olderFiles) {
    std::vector<std::string> lines;
    for (int n = olderFiles; n >= 0; --n) {
        const std::string name = n == 0 ? std::string(kLogFileName) : olderLogFileName(n);
        auto text = readWholeFile(joinPath({folder, name}));
        if (!text) continue;
        for (std::string& line : split(*text, '\n')) {
            if (!line.empty()) lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::uint64_t sizeOf(const std::string& path) { return readWholeFile(path).value_or("").size(); }

TEST(RotatingLogFile, RotatesAtItsLimitAndLosesNoLine) {
    test::TempDir dir;
    const LogRotation rotation{.limitBytes = 1000, .olderFiles = 40};
    {
        Logger logger(*RotatingLogFile::open(dir.path(), rotation));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < 100; ++i) logger.log(fmt::format("GET /loop-{}.mp4 request {:03d}", t, i));
            });
        }
        for (auto& thread : threads) thread.join();
    }
    const auto lines = linesOfLog(dir.path(), rotation.olderFiles);
    std::set<std::string> requests;
    for (const auto& line : lines) requests.insert(line.substr(20));
    EXPECT_EQ(lines.size(), 400u);
    EXPECT_EQ(requests.size(), 400u) << "each line once";
    EXPECT_GT(sizeOf(joinPath({dir.path(), olderLogFileName(10)})), 0u) << "rotated many times";
    for (int n = 1; n <= rotation.olderFiles; ++n) {
        EXPECT_LT(sizeOf(joinPath({dir.path(), olderLogFileName(n)})), rotation.limitBytes + 60) << n;
    }
}

TEST(RotatingLogFile, KeepsOnlyItsOlderFilesAndTheNewestLines) {
    test::TempDir dir;
    const LogRotation rotation{.limitBytes = 1000, .olderFiles = 3};
    {
        Logger logger(*RotatingLogFile::open(dir.path(), rotation));
        for (int i = 0; i < 5000; ++i) logger.log(fmt::format("GET /loop.mp4 request {:04d}", i));
    }
    std::error_code ec;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(toPath(dir.path()), ec)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"media-server.log", "media-server.1.log", "media-server.2.log",
                                            "media-server.3.log"}));
    const auto lines = linesOfLog(dir.path(), rotation.olderFiles);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with("request 4999"));
    EXPECT_LT(lines.size() * 46, 4 * (rotation.limitBytes + 46)) << "the older lines are gone";
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i - 1].substr(20), lines[i].substr(20)) << "in order";
}

// A server started again each morning goes on from the size its log already has.
TEST(RotatingLogFile, AnExistingLogCountsTowardsTheLimit) {
    test::TempDir dir;
    dir.write("media-server.log", std::string(999, 'x') + "\n");
    {
        Logger logger(*RotatingLogFile::open(dir.path(), {.limitBytes = 1000, .olderFiles = 2}));
        logger.log("first line of the day");
        logger.log("second line of the day");
    }
    EXPECT_TRUE(readWholeFile(joinPath({dir.path(), "media-server.1.log"})).value_or("").ends_with("first line of the day\n"));
    EXPECT_TRUE(readWholeFile(joinPath({dir.path(), "media-server.log"})).value_or("").ends_with("second line of the day\n"));
}

// What the log takes counts the file being written as it is now, and its older files, and asking
// stands in no rotation's way.
TEST(LogFilesSize, TheOpenLogAndItsOlderFiles) {
    test::TempDir dir;
    dir.write("media-server.2.log", std::string(100, 'o'));
    dir.write("media-server.9.log", std::string(7, 'x'));  // beyond the older files kept
    dir.write("notes.txt", std::string(5, 'n'));
    dir.write(std::string(kRotatingLogFileName), std::string(20, 'r'));  // a rotation cut short
    EXPECT_EQ(logFilesSize(dir.path(), 4), 120u);
    auto file = RotatingLogFile::open(dir.path(), {.limitBytes = 1000, .olderFiles = 4});
    ASSERT_TRUE(file);
    (*file)->write(std::string(600, 'a'));
    EXPECT_EQ(logFilesSize(dir.path(), 4), 720u) << "the open file's size as written";
    (*file)->write(std::string(600, 'b'));  // rotates while the size was asked for
    EXPECT_EQ(logFilesSize(dir.path(), 4), 1320u);
    EXPECT_TRUE(std::filesystem::exists(toPath(joinPath({dir.path(), "media-server.1.log"}))));
    EXPECT_EQ(logFilesSize(test::TempDir().path() + "/none", 4), 0u);
    EXPECT_FALSE(readLogFilesSize(test::TempDir().path() + "/none", 4)) << "a folder that is not there is a failure";
    EXPECT_EQ(readLogFilesSize(dir.path(), 4).value_or(0), 1320u);
}

// A rotation refused at one file, as a log viewer on Windows or an append-only file on Linux
// refuses it, moves and drops nothing more however often it is tried, loses no line, and goes on
// once the refusal ends. The refusal is the one seam here: the real ones are shown where the
// system has them (log_file_windows_test.cpp, log_file_linux_test.cpp).
TEST(RotatingLogFile, ARefusedRenameMovesAndDropsNothingMore) {
    struct Case {
        const char* refused;       // the entry whose rename fails
        std::set<int> keptWhile;   // the older files' first contents kept while it fails
        std::set<int> keptAfter;   // and once it no longer does
    };
    const Case cases[] = {
        {"media-server.log", {1, 2, 3, 4}, {1, 2, 3}},
        // The first rotation goes as far as it can (the oldest dropped, the rest moved up); the
        // file that could not follow keeps its place, and the current one the rotation's name.
        {"media-server.1.log", {1, 2, 3}, {1, 2}},
    };
    const LogRotation rotation{.limitBytes = 1000, .olderFiles = 4};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.refused);
        test::TempDir dir;
        test::writeOlderFiles(dir, rotation.olderFiles);
        bool refusing = true;
        const RenameLogEntry renames = test::renameRefusing(std::string(row.refused), &refusing);
        auto held = HeldFolder::open(dir.path());
        ASSERT_TRUE(held);
        auto file = RotatingLogFile::open(std::move(*held), rotation, renames);
        ASSERT_TRUE(file) << file.error().message();
        Logger logger(std::move(*file));
        int next = 0;
        std::multiset<std::string> logged;
        for (std::string& line : test::logAbout(logger, 4 * rotation.limitBytes, next)) logged.insert(std::move(line));

        test::LogState state = test::stateOfLog(dir.path(), rotation.olderFiles);
        EXPECT_EQ(state.olderKept, row.keptWhile);
        EXPECT_EQ(state.lines, logged) << "every line once";
        EXPECT_EQ(state.notices, 1) << "said once in the log";
        EXPECT_GT(readWholeFile(joinPath({dir.path(), "media-server.log"})).value_or("").size(), 3 * rotation.limitBytes)
            << "the lines went on into the current file";

        refusing = false;
        for (std::string& line : test::logAbout(logger, rotation.limitBytes / 8, next)) logged.insert(std::move(line));
        state = test::stateOfLog(dir.path(), rotation.olderFiles);
        EXPECT_EQ(state.olderKept, row.keptAfter);
        EXPECT_EQ(state.lines, logged);
        EXPECT_LT(readWholeFile(joinPath({dir.path(), "media-server.log"})).value_or("").size(), rotation.limitBytes)
            << "rotated once it could";
        EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({dir.path(), std::string(kRotatingLogFileName)}))));
    }
}

// Any account that may read the log can hold media-server.log open for good without letting it
// be renamed. The lines a LAN client causes must not then fill the disk: the file stops at what
// the whole log may take, the rest is counted, and the count reaches the log once it can rotate.
TEST(RotatingLogFile, StopsAtItsCeilingWhileItCannotRotate) {
    const LogRotation rotation{.limitBytes = 1000, .olderFiles = 4};
    const std::uint64_t ceiling = rotation.limitBytes * (rotation.olderFiles + 1);
    test::TempDir dir;
    test::writeOlderFiles(dir, rotation.olderFiles);
    bool refusing = true;
    const RenameLogEntry renames = test::renameRefusing(std::string(kLogFileName), &refusing);
    auto held = HeldFolder::open(dir.path());
    ASSERT_TRUE(held);
    auto file = RotatingLogFile::open(std::move(*held), rotation, renames);
    ASSERT_TRUE(file) << file.error().message();
    Logger logger(std::move(*file));
    int next = 0;
    const std::vector<std::string> sent = test::logAbout(logger, 40 * rotation.limitBytes, next);
    const std::string current = joinPath({dir.path(), std::string(kLogFileName)});
    const std::string held_text = readWholeFile(current).value_or("");
    EXPECT_LT(held_text.size(), ceiling + 400) << "the file stops at its ceiling";
    EXPECT_NE(held_text.find("further lines are left out and counted"), std::string::npos);
    EXPECT_EQ(test::stateOfLog(dir.path(), rotation.olderFiles).olderKept, (std::set<int>{1, 2, 3, 4}));

    refusing = false;
    std::vector<std::string> after = test::logAbout(logger, rotation.limitBytes / 8, next);
    const test::LogState state = test::stateOfLog(dir.path(), rotation.olderFiles);
    EXPECT_EQ(state.olderKept, (std::set<int>{1, 2, 3})) << "rotated once it could";
    // Every line is either in the log or counted as left out; those kept are the first sent and
    // the last: a gap, not a scramble.
    const std::string fresh = readWholeFile(current).value_or("");
    const std::size_t at = fresh.find(" lines (");
    ASSERT_NE(at, std::string::npos) << fresh;
    const std::size_t start = fresh.rfind(' ', at - 1) + 1;
    const std::size_t leftOut = std::stoul(fresh.substr(start, at - start));
    std::vector<std::string> all = sent;
    all.insert(all.end(), after.begin(), after.end());
    std::size_t first = 0, last = 0;
    while (first < all.size() && state.lines.count(all[first]) == 1) ++first;
    while (last < all.size() - first && state.lines.count(all[all.size() - 1 - last]) == 1) ++last;
    EXPECT_GT(first, 0u);
    EXPECT_GT(last, 0u) << "lines are written again once it could rotate";
    EXPECT_EQ(first + leftOut + last, all.size()) << "kept " << first << " + " << last << ", left out " << leftOut;
    EXPECT_EQ(state.lines.size(), first + last + 2) << "and the two lines that say so";
}

// A stop between the two halves of a rotation leaves the current file at the rotation's own name,
// with or without a new media-server.log: the next opening gives it its place as the newest older
// file, and drops nothing that has room.
TEST(RotatingLogFile, FinishesARotationAStopCutShort) {
    for (const bool newCurrent : {false, true}) {
        SCOPED_TRACE(newCurrent);
        test::TempDir dir;
        dir.write(olderLogFileName(1), "older 1\n");
        dir.write(olderLogFileName(3), "older 3\n");  // a place left free by a shift cut short
        dir.write(std::string(kRotatingLogFileName), "cut short\n");
        if (newCurrent) dir.write(std::string(kLogFileName), "current\n");
        {
            auto file = RotatingLogFile::open(dir.path(), {.limitBytes = 1000, .olderFiles = 3});
            ASSERT_TRUE(file) << file.error().message();
        }
        EXPECT_EQ(readWholeFile(joinPath({dir.path(), olderLogFileName(1)})).value_or(""), "cut short\n");
        EXPECT_EQ(readWholeFile(joinPath({dir.path(), olderLogFileName(2)})).value_or(""), "older 1\n");
        EXPECT_EQ(readWholeFile(joinPath({dir.path(), olderLogFileName(3)})).value_or(""), "older 3\n");
        EXPECT_EQ(readWholeFile(joinPath({dir.path(), std::string(kLogFileName)})).value_or("-"), newCurrent ? "current\n" : "");
        EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({dir.path(), std::string(kRotatingLogFileName)}))));
    }
}

// Something other than the log's own plain file at one of its names (a link to a file elsewhere or
// to nothing, a folder) is never written through, moved or removed, and holds the rotation back
// without a line lost; nothing outside the folder is made, changed or removed. A read-only file at
// the oldest name is the log's own oldest file and goes as any would.
TEST(RotatingLogFile, WhatIsNotItsOwnPlainFileIsLeftAlone) {
    namespace fs = std::filesystem;
    enum class Planted { link, dangling, folder, readOnly };
    struct Case {
        std::string name;
        Planted what;
    };
    std::vector<Case> cases;
    for (int n = 1; n <= 4; ++n) cases.push_back({olderLogFileName(n), Planted::link});
    cases.push_back({std::string(kRotatingLogFileName), Planted::link});
    cases.push_back({olderLogFileName(4), Planted::dangling});
    cases.push_back({std::string(kRotatingLogFileName), Planted::dangling});
    cases.push_back({olderLogFileName(2), Planted::folder});
    cases.push_back({olderLogFileName(4), Planted::readOnly});
    const LogRotation rotation{.limitBytes = 1000, .olderFiles = 4};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name + " " + std::to_string(static_cast<int>(row.what)));
        test::TempDir dir, outside;
        const std::string secret = outside.write("secret.log", "older 9\n");
        const std::string at = joinPath({dir.path(), row.name});
        test::writeOlderFiles(dir, rotation.olderFiles);
        fs::remove(toPath(at));
        std::error_code ec;
        switch (row.what) {
            case Planted::link: ec = test::makeFileLink(secret, at); break;
            case Planted::dangling: ec = test::makeFileLink(joinPath({outside.path(), "made.log"}), at); break;
            case Planted::folder: dir.write(row.name + "/inside.log", "older 8\n"); break;
            case Planted::readOnly:
                dir.write(row.name, "older 4\n");
                fs::permissions(toPath(at), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                break;
        }
        if (ec) {
            std::cout << "[ skipped  ] this system makes no links here: " << ec.message() << "\n";
            continue;
        }
        // Wine 8 shows a link to nothing, made on its Unix side, as nothing at all: the rotation
        // then takes the name as free, and all that can be shown is that nothing is made outside.
        const auto examined = [&]() -> std::optional<FolderEntry> {
            auto held = HeldFolder::open(dir.path());
            return held ? held->examine(row.name).value_or(std::nullopt) : std::nullopt;
        };
        const bool seen = examined().has_value();

        auto file = RotatingLogFile::open(dir.path(), rotation);
        ASSERT_TRUE(file) << file.error().message();
        Logger logger(std::move(*file));
        int next = 0;
        std::multiset<std::string> logged;
        // The read-only file goes at the first rotation, and the next one drops "older 3".
        const bool rotates = row.what == Planted::readOnly;
        for (std::string& line : test::logAbout(logger, (rotates ? 5 : 9) * rotation.limitBytes / 2, next)) logged.insert(std::move(line));

        const test::LogState state = test::stateOfLog(dir.path(), rotation.olderFiles);
        if (!seen) {
            std::cout << "[ note     ] " << row.name << ": a link to nothing is not seen here\n";
        } else if (rotates) {
            EXPECT_EQ(state.lines, logged) << "every line once";
            EXPECT_EQ(state.notices, 0);
            EXPECT_EQ(state.olderKept, (std::set<int>{1, 2}));
        } else {
            EXPECT_EQ(state.lines, logged) << "every line once";
            EXPECT_EQ(state.notices, 1);
            EXPECT_FALSE(examined().value_or(FolderEntry{.regular = true}).regular) << "still where it was";
            std::set<int> kept{1, 2, 3, 4};
            for (int n = 1; n <= 4; ++n) {
                if (row.name == olderLogFileName(n)) kept.erase(n);
            }
            EXPECT_EQ(state.olderKept, kept) << "nothing older moved or dropped";
        }
        std::vector<std::string> outsideNames;
        for (const auto& entry : fs::directory_iterator(toPath(outside.path()))) outsideNames.push_back(fromPath(entry.path().filename()));
        EXPECT_EQ(outsideNames, std::vector<std::string>{"secret.log"}) << "nothing made outside";
        EXPECT_EQ(readWholeFile(secret).value_or(""), "older 9\n") << "nothing written through a link";
    }
}

// A link at media-server.log itself, to a file or to nothing, is refused: no log is opened through it.
TEST(RotatingLogFile, RefusesALinkAtTheLogsOwnName) {
    test::TempDir outside;
    const std::string secret = outside.write("secret.log", "keep\n");
    for (const std::string& target : {joinPath({outside.path(), "made.log"}), secret}) {
        SCOPED_TRACE(target);
        test::TempDir dir;
        if (const std::error_code ec = test::makeFileLink(target, joinPath({dir.path(), std::string(kLogFileName)}))) {
            GTEST_SKIP() << "this system makes no links here: " << ec.message();
        }
        auto file = RotatingLogFile::open(dir.path());
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().code(), std::errc::too_many_symbolic_link_levels) << file.error().message();
        // Looked at before the folder goes: Wine's removal of a link removes what it points to.
        EXPECT_EQ(readWholeFile(secret).value_or(""), "keep\n");
        EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({outside.path(), "made.log"}))));
    }
}

TEST(OpenLogFile, CreatesFoldersAndAppends) {
    test::TempDir tmp;
    const std::string folder = joinPath({tmp.path(), "a", "b"});
    {
        auto f = openLogFile(folder);
        ASSERT_TRUE(f) << f.error().message();
        std::fputs("first\n", f->get());
    }
    {
        auto f = openLogFile(folder);
        ASSERT_TRUE(f);
        std::fputs("second\n", f->get());
    }
    EXPECT_EQ(readWholeFile(joinPath({folder, "media-server.log"})).value(), "first\nsecond\n");
}

TEST(OpenLogFile, FailsWhenAFileIsInTheWay) {
    test::TempDir tmp;
    const std::string file = tmp.write("taken", "x");
    auto f = openLogFile(file);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message(), "mkdir " + file + ": not a directory");
}

// The network setup step appends to media-server.log as an administrator in a folder the installing
// account controls: a second name planted there must not make it write into any other file.
TEST(OpenLogFile, RefusesAHardLinkAndAPipeAtTheLogsName) {
    test::TempDir tmp;
    const std::string folder = joinPath({tmp.path(), "logs"});
    ASSERT_TRUE(sys::makeDirs(folder));
    const std::string log = joinPath({folder, "media-server.log"});
    const std::string other = tmp.write("elsewhere.txt", "not the log's\n");
    std::error_code ec;
    std::filesystem::create_hard_link(toPath(other), toPath(log), ec);
    ASSERT_FALSE(ec) << ec.message();
    auto linked = openLogFile(folder);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code(), std::errc::too_many_links) << linked.error().message();
    EXPECT_EQ(readWholeFile(other).value_or(""), "not the log's\n");
    ASSERT_TRUE(std::filesystem::remove(toPath(log)));
#ifndef _WIN32
    // A pipe is refused at once, not waited on until someone reads it.
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    auto pipe = openLogFile(folder);
    // With no reader the open itself fails (ENXIO); with one it is not a plain file.
    ASSERT_FALSE(pipe);
    ASSERT_TRUE(std::filesystem::remove(toPath(log)));
#endif
    // Once the file is its own again, the log opens.
    auto own = openLogFile(folder);
    ASSERT_TRUE(own) << own.error().message();
}

}  // namespace
}  // namespace qms
