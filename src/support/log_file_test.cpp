#include "support/log_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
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
    EXPECT_EQ(logFilesSize(dir.path(), 4), 100u);
    auto file = RotatingLogFile::open(dir.path(), {.limitBytes = 1000, .olderFiles = 4});
    ASSERT_TRUE(file);
    (*file)->write(std::string(600, 'a'));
    EXPECT_EQ(logFilesSize(dir.path(), 4), 700u) << "the open file's size as written";
    (*file)->write(std::string(600, 'b'));  // rotates while the size was asked for
    EXPECT_EQ(logFilesSize(dir.path(), 4), 1300u);
    EXPECT_TRUE(std::filesystem::exists(toPath(joinPath({dir.path(), "media-server.1.log"}))));
    EXPECT_EQ(logFilesSize(test::TempDir().path() + "/none", 4), 0u);
}

}  // namespace
}  // namespace qms
