// A log viewer on Windows: another program that holds a log file open for reading, sharing reading
// and writing but not deletion, so the file cannot be renamed while it is open.
#include "support/log_file.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/log_file_test_support.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"
#include "support/windows.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(RotatingLogFileOnWindows, AViewerHoldingTheLogDelaysRotationAndLosesNoLine) {
    struct Case {
        const char* viewed;
        std::set<int> keptWhile;  // the older files' first contents kept while the viewer holds it
        std::set<int> keptAfter;  // and once it let go and the log rotated
    };
    const Case cases[] = {
        // Nothing older moves or goes while the current file cannot.
        {"media-server.log", {1, 2, 3, 4}, {1, 2, 3}},
        // The first rotation goes as far as it can; then nothing more is dropped.
        {"media-server.1.log", {1, 2, 3}, {1, 2}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.viewed);
        test::TempDir dir;
        test::writeOlderFiles(dir, kOlderLogFiles);
        const std::string current = joinPath({dir.path(), "media-server.log"});
        Logger logger(*RotatingLogFile::open(dir.path(), {.limitBytes = 1000, .olderFiles = kOlderLogFiles}));
        std::multiset<std::string> logged{"before the viewer opens it"};
        logger.log("before the viewer opens it");

        win::UniqueHandle viewer(::CreateFileW(win::widen(joinPath({dir.path(), row.viewed})).c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(viewer.get(), INVALID_HANDLE_VALUE);
        // Four times the limit, so that the rotation is tried again and again, and within what the
        // whole log may take (beyond that lines are left out: RotatingLogFile.StopsAtItsCeiling).
        for (int i = 0; i < 80; ++i) {
            logged.insert(fmt::format("GET /loop.mp4 while viewed {:03d}", i));
            logger.log(fmt::format("GET /loop.mp4 while viewed {:03d}", i));
        }
        test::LogState state = test::stateOfLog(dir.path(), kOlderLogFiles);
        EXPECT_EQ(state.olderKept, row.keptWhile);
        EXPECT_EQ(state.lines, logged) << "every line once";
        EXPECT_EQ(state.notices, 1) << "said once in the log";
        EXPECT_NE(readWholeFile(current).value_or("").find("while viewed 079\n"), std::string::npos) << "logging went on";

        viewer = win::UniqueHandle();
        // The next try comes after a sixteenth of the limit more.
        for (int i = 0; i < 3; ++i) {
            logged.insert(fmt::format("after the viewer let go {}", i));
            logger.log(fmt::format("after the viewer let go {}", i));
        }
        state = test::stateOfLog(dir.path(), kOlderLogFiles);
        EXPECT_EQ(state.olderKept, row.keptAfter);
        EXPECT_EQ(state.lines, logged);
        EXPECT_NE(readWholeFile(joinPath({dir.path(), olderLogFileName(1)})).value_or("").find("while viewed 079\n"),
                  std::string::npos)
            << "rotated once it could";
        EXPECT_NE(readWholeFile(current).value_or("").find("after the viewer let go 2"), std::string::npos);
    }
}

}  // namespace
}  // namespace qms
