// A pipe in a held folder, which anyone who may add files there can make: opening it to append must
// neither wait for a reader nor write into one.
#include "support/held_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/paths.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(HeldFolderOnPosix, APipeIsNeverOpenedToAppend) {
    test::TempDir root;
    const std::string pipe = joinPath({root.path(), "media-server.log"});
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    auto held = HeldFolder::open(root.path());
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->openForAppending("media-server.log")) << "no reader: refused at once";
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto opened = held->openForAppending("media-server.log");
    ::close(reader);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code(), std::errc::invalid_argument) << opened.error().message();
    auto seen = held->examine("media-server.log");
    ASSERT_TRUE(seen && *seen);
    EXPECT_FALSE((*seen)->regular);
}

}  // namespace
}  // namespace qms
