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

}  // namespace
}  // namespace qms
