// The session's limits on a reply that a client reads too slowly.
#include "http/http_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http/http_listener.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

// A listener on 127.0.0.1 that answers every request with one shared in-memory body, its deadlines
// on a clock the test moves.
struct SharedBodyServer {
    std::shared_ptr<std::atomic<std::int64_t>> offsetMs = std::make_shared<std::atomic<std::int64_t>>(0);
    test::RunningListener listener;

    explicit SharedBodyServer(std::shared_ptr<const std::string> body)
        : listener(
              [body](const Request&) {
                  Reply reply;
                  reply.body = SharedText(body);
                  return reply;
              },
              {}, ListenOptions{.now = [start = std::chrono::steady_clock::now(), offset = offsetMs] {
                  return start + std::chrono::milliseconds(offset->load());
              }}) {}
};

TEST(SharedBodyTimeLimit, AMinutePlusTheBodyAt64KiBPerSecond) {
    EXPECT_EQ(sharedBodyTimeLimit(0), std::chrono::seconds(60));
    EXPECT_EQ(sharedBodyTimeLimit(640 * 1024), std::chrono::seconds(70));
    EXPECT_EQ(sharedBodyTimeLimit(16 << 20), std::chrono::seconds(60 + 256));
}

// A client that takes each slice within the stall limit but trickles the whole body is cut off
// once the body's time is up; one that reads at a phone's pace gets all of it. The body is larger
// than what the kernel's buffers can take off the server's hands.
TEST(SharedBodyTimeLimit, ATrickleIsCutOffAndAReaderIsNot) {
    constexpr std::size_t kBody = 16 << 20;
    SharedBodyServer server(std::make_shared<const std::string>(kBody, 'p'));
    // Reads 64 KiB at a time, the server's clock moving `step` after each; gives the bytes read.
    auto readAtRate = [&](std::chrono::milliseconds step) {
        test::HttpConnection client(server.listener.port(), {}, 4096);
        client.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        std::size_t got = 0;
        for (;;) {
            const std::string piece = client.readBytes(64 * 1024, 10.0);
            got += piece.size();
            if (piece.size() < 64 * 1024) return got;
            *server.offsetMs += step.count();
        }
    };
    EXPECT_GT(readAtRate(std::chrono::milliseconds(250)), kBody) << "256 KiB/s gets the whole body";
    EXPECT_LT(readAtRate(std::chrono::seconds(5)), kBody) << "13 KiB/s is cut off before the end";
}

// Every request renders a page of its own, as the setup page does, off the I/O threads. One client
// that never reads its page must not keep the next viewer at 503 once it has taken nothing for a
// while; within that while, the newcomer is asked to come back.
TEST(UnreadPages, AFreshViewTakesTheRoomOfAPageNobodyReads) {
    constexpr std::size_t kPage = 12 << 20;  // more than the kernel's buffers take off the server's hands
    auto offsetMs = std::make_shared<std::atomic<std::int64_t>>(0);
    auto now = [start = std::chrono::steady_clock::now(), offsetMs] {
        return start + std::chrono::milliseconds(offsetMs->load());
    };
    auto budget = std::make_shared<ReplyMemoryBudget>(16 << 20, 16 * 1024, 256 * 1024, now);
    test::RunningListener listener(
        [budget](const Request&) {
            Reply reply;
            reply.deferred = [budget](Respond respond) {
                Reply page;
                if (auto body = heldBody(budget, std::string(kPage, 'p'))) page.body = SharedText(body);
                else replyError(page, 503, "503 Service Unavailable");
                respond(std::move(page));
            };
            return reply;
        },
        {}, ListenOptions{.replyMemory = budget, .now = now});
    test::HttpConnection unread(listener.port(), "127.0.10.1", 4096);
    unread.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_FALSE(unread.readBytes(64, 10.0).empty()) << "its page is on its way, and it stops reading";

    *offsetMs += 2000;
    EXPECT_EQ(test::request(listener.port(), "GET", "/").status, 503u) << "unread for only 2 s";
    // The server writes slice after slice until the kernel's buffers are full; once it waits on
    // one for longer than the grace, a fresh view takes the room.
    test::HttpResponse fresh;
    for (int tries = 0; tries < 10 && fresh.status != 200; ++tries) {
        *offsetMs += 6000;
        fresh = test::request(listener.port(), "GET", "/");
    }
    EXPECT_EQ(fresh.status, 200u);
    EXPECT_EQ(fresh.body.size(), kPage);
    // What the kernel had taken of the page still arrives, then the end (or a reset) before the
    // page is whole.
    std::size_t got = 0;
    for (std::string piece; !(piece = unread.readBytes(1 << 20, 10.0)).empty();) got += piece.size();
    EXPECT_LT(got, kPage) << got;
    EXPECT_TRUE(unread.closedWithin(1.0)) << "the unread page's connection was closed";
}

}  // namespace
}  // namespace qms
