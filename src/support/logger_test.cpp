#include "support/logger.hpp"

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qms
