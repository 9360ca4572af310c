#include "support/logger.hpp"

#include <optional>
#include <thread>
#include <vector>

#include <filesystem>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

struct LoggerToFile : ::testing::Test {
    test::TempDir dir;
    std::string path = dir.path() + "/server.log";
    Logger logger{*sys::openAppend(path)};

    std::string written() const { return readWholeFile(path).value_or(""); }
};

TEST_F(LoggerToFile, ALineIsWrittenAtOnceWithItsTimeStamp) {
    logger.log("GET /a.mp4 -> video/mp4 (10 bytes)");
    const std::string text = written();
    ASSERT_EQ(text.size(), 20 + 34 + 1) << text;  // "2025/03/14 09:26:53 " + line + "\n"
    EXPECT_EQ(text.substr(20), "GET /a.mp4 -> video/mp4 (10 bytes)\n");
}

TEST_F(LoggerToFile, ABatchHoldsItsThreadsLinesUntilItFlushes) {
    int scheduled = 0;
    {
        LogBatch batch([&] { ++scheduled; });
        logger.log("one");
        logger.log("two");
        EXPECT_EQ(written(), "") << "held in the batch";
        EXPECT_EQ(scheduled, 1) << "one flush asked for per batch";
        const Logger other{*sys::openAppend(path)};
        other.log("another logger's line goes out at once");
        EXPECT_NE(written().find("another logger"), std::string::npos);

        batch.flush();
        logger.log("three");
        EXPECT_EQ(scheduled, 2);
    }
    const std::string text = written();
    const auto one = text.find("one\n"), two = text.find("two\n"), three = text.find("three\n");
    EXPECT_TRUE(one != std::string::npos && one < two && two < three && three != std::string::npos) << text;
}

// A message with line breaks in it (a tool's output inside an error, say) stays one line, so no
// text inside it can pass for a line of its own.
TEST_F(LoggerToFile, OneCallIsOneLine) {
    struct Case {
        std::string why, message, written;
    } cases[] = {
        {"plain", "address watcher: 10.0.0.5 is healthy", "address watcher: 10.0.0.5 is healthy"},
        {"line feed", "failed: exit status 1: ERROR: one\nERROR: two", "failed: exit status 1: ERROR: one\\nERROR: two"},
        {"a forged line", "GET /x\n2026/01/01 00:00:00 address watcher: CONFLICT",
         "GET /x\\n2026/01/01 00:00:00 address watcher: CONFLICT"},
        {"a Windows tool's CR LF reads as one break", "one\r\ntwo", "one\\ntwo"},
        {"a lone carriage return", "one\rtwo", "one\\rtwo"},
        {"breaks at the end are the logger's own", "done\n", "done"},
        {"and all of them", "done\r\n\n", "done"},
        {"empty", "", ""},
    };
    std::size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        logger.log(c.message);
        const std::string text = written();
        ASSERT_GE(text.size(), at + 21);
        EXPECT_EQ(text.substr(at + 20), c.written + "\n");
        at = text.size();
    }
}

// Several I/O threads log at once, batched and not: every line arrives whole.
TEST_F(LoggerToFile, LinesFromManyThreadsArriveWhole) {
    const std::string body(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::optional<LogBatch> batch;
            if (t % 2) batch.emplace([] {});
            for (int i = 0; i < 500; ++i) {
                logger.log(body);
                if (batch && i % 50 == 0) batch->flush();
            }
        });
    }
    for (auto& t : threads) t.join();
    const std::string text = written();
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const auto end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(text.substr(at + 20, end - at - 20), body) << "line " << lines;
        at = end + 1;
    }
    EXPECT_EQ(lines, 2000u);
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

}  // namespace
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
