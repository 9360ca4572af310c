// The server when the process runs out of descriptors: a TV is told to come back, never that a
// file it plays is missing.
#include "server/media_server.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "test_support.hpp"

namespace qms {
namespace {

// Uses up every descriptor the process may still open, for the scope.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit low = saved_;
        low.rlim_cur = 512;  // few enough to fill quickly
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) held_.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    struct rlimit saved_ {};
    std::vector<int> held_;
};

TEST(OutOfDescriptors, AnExistingFileGetsA503WithRetryAfter) {
    test::TempDir folder;
    folder.write("clinic-advert.mp4", "video");
    test::RunningServer server(MediaServer{folder.path(), folder.path(), 0, "", {}});
    test::HttpConnection tv(server.port());
    tv.send("GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(tv.read()->body, "video") << "the connection is open before descriptors run out";
    // The requests of one turn share a file's open, closed once their turn is over: a request that
    // opens nothing, answered after that turn, shows the server holds no descriptor it could let
    // go of once the test has taken the rest.
    tv.send("GET /missing.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(tv.read()->status, 404u);
    {
        DescriptorsExhausted exhausted;
        tv.send("GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
        auto busy = tv.read();
        ASSERT_TRUE(busy);
        EXPECT_EQ(busy->status, 503u);
        EXPECT_EQ(busy->header("retry-after"), "1");
        tv.send("GET /missing.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(tv.read()->status, 503u) << "nothing can be said of any file while none can be opened";
    }
    tv.send("GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(tv.read()->body, "video") << "served again once descriptors are free";
}

// File names with control characters in them, which POSIX file systems allow: each request still
// gives one line, the name escaped.
TEST(ControlCharactersInNames, AServedFileGivesOneEscapedLogLine) {
    test::TempDir folder;
    folder.write("a\x1b[31mb.mp4", "esc");
    folder.write("a\nb.mp4", "line feed");
    folder.write("x\n2026", "forged");
    test::LogCapture log;
    test::RunningServer server(MediaServer{folder.path(), folder.path(), 0, "", log.fn()});
    struct Case {
        std::string target, line;
    } cases[] = {
        {"/a%1B%5B31mb.mp4", "GET /a\\x1b[31mb.mp4 -> video/mp4 (3 bytes)"},
        {"/a%0Ab.mp4", "GET /a\\nb.mp4 -> video/mp4 (9 bytes)"},
        {"/x%0A2026", "GET /x\\n2026 -> application/octet-stream (6 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::size_t before = log.snapshot().size();
        EXPECT_EQ(test::request(server.port(), "GET", c.target).status, 200u);
        const auto lines = log.snapshot();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), c.line);
    }
}

}  // namespace
}  // namespace qms
