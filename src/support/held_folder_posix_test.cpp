// The held folder as the system itself answers it: a file this process may not read (a file moved
// in from another account keeps its own permissions; tests run as root in CI, which reads
// everything, so there the open is made in a child that has given root up), and a pipe, which
// anyone who may add files there can make: opening it to append must neither wait for a reader
// nor write into one.
#include "support/held_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/file_refusal.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(HeldFolderPosix, AFileThatMayNotBeReadIsToldApart) {
    test::TempDir dir;
    const std::string file = dir.write("moved-in.mp4", "not for the TVs");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0000), 0);
    auto held = HeldFolder::open(dir.path());
    ASSERT_TRUE(held) << held.error().message();
    auto entries = held->list();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_TRUE(entries->front().regular) << "listed as the plain file it is";
    // What a request and the status page make of the open: the refusal they tell staff of.
    auto refusal = [&held] {
        auto opened = held->openFile("moved-in.mp4");
        return opened ? FileRefusal::none : refusalOfOpen(opened.error().code());
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(refusal(), FileRefusal::unreadable);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(2);
        }
        ::_exit(refusal() == FileRefusal::unreadable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "root cannot be given up here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child that gave root up was refused as unreadable";
    EXPECT_EQ(refusal(), FileRefusal::none) << "root itself reads it";
}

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
