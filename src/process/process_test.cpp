// The portable process helpers: the taskkill arguments and the copy of the executable.
#include "process/process.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(KillStrays, SparesItsOwnProcess) {
    EXPECT_EQ(killStrayArguments("quorvela-media-server.exe", 4242),
              (std::vector<std::string>{"/F", "/IM", "quorvela-media-server.exe", "/FI", "PID ne 4242"}));
}

TEST(CopyFile, CopiesAndOverwrites) {
    test::TempDir tmp;
    const std::string src = tmp.write("src.exe", "new contents");
    const std::string dst = tmp.write("dst.exe", "old and longer contents");
    ASSERT_TRUE(copyFile(src, dst));
    EXPECT_EQ(readWholeFile(dst).value(), "new contents");
    const std::string empty = tmp.write("empty.exe", "");
    ASSERT_TRUE(copyFile(empty, dst)) << "an empty file copies too";
    EXPECT_EQ(readWholeFile(dst).value(), "");
    auto missing = copyFile(tmp.path() + "/missing", dst);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace qms
