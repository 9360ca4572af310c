// A log viewer on Windows: another program that holds media-server.log open for reading, sharing
// reading and writing but not deletion, so the file cannot be renamed while it is open.
#include "support/log_file.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"
#include "support/windows.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(RotatingLogFileOnWindows, AViewerHoldingTheLogDelaysRotationAndLosesNoLine) {
    test::TempDir dir;
    const std::string current = joinPath({dir.path(), "media-server.log"});
    const std::string older = joinPath({dir.path(), "media-server.1.log"});
    Logger logger(*RotatingLogFile::open(dir.path(), {.limitBytes = 1000, .olderFiles = 2}));
    logger.log("before the viewer opens it");

    win::UniqueHandle viewer(::CreateFileW(win::widen(current).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(viewer.get(), INVALID_HANDLE_VALUE);
    for (int i = 0; i < 100; ++i) logger.log(fmt::format("GET /loop.mp4 while viewed {:03d}", i));
    EXPECT_FALSE(readWholeFile(older)) << "not renamed while the viewer holds it";
    const std::string viewed = readWholeFile(current).value_or("");
    EXPECT_NE(viewed.find("before the viewer opens it"), std::string::npos);
    EXPECT_NE(viewed.find("while viewed 099\n"), std::string::npos) << "logging went on";

    viewer = win::UniqueHandle();
    // The next try comes after a sixteenth of the limit more.
    for (int i = 0; i < 3; ++i) logger.log(fmt::format("after the viewer let go {}", i));
    EXPECT_NE(readWholeFile(older).value_or("").find("while viewed 099\n"), std::string::npos) << "rotated once it could";
    EXPECT_NE(readWholeFile(current).value_or("").find("after the viewer let go 2"), std::string::npos);
}

}  // namespace
}  // namespace qms
