// The listener under its connection limits, with a real server on loopback: idle connections are
// cut, a full server makes room for a TV without touching a download, one address gets its share,
// and a GET's body is read under the header budget.
#include "http/http_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "support/format.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using test::HttpConnection;

constexpr std::size_t kBig = 32 << 20;  // a download that fills the socket buffers and stays in flight

class LimitsTest : public ::testing::Test {
protected:
    void start(ConnectionLimits limits, std::shared_ptr<HeaderBudget> headers = {}) {
        folder.write("small.mp4", "small file");
        folder.write("big.mp4", std::string(kBig, 'b'));
        server.emplace(MediaServer{folder.path(), state.path(), 0, "", {}},
                       ListenOptions{.headerBytes = std::move(headers),
                                     .traffic = traffic,
                                     .now = [start = std::chrono::steady_clock::now(), offset = offsetMs] {
                                         return start + std::chrono::milliseconds(offset->load());
                                     },
                                     .limits = limits});
    }
    unsigned short port() { return server->port(); }
    void advance(std::chrono::milliseconds by) { *offsetMs += by.count(); }
    std::uint64_t open() { return traffic->totals().connectionsOpen; }

    // A kept-alive connection from `from` that has had its answer and now waits.
    std::unique_ptr<HttpConnection> idleFrom(const std::string& from) {
        auto conn = std::make_unique<HttpConnection>(port(), from);
        conn->send("GET /small.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
        auto reply = conn->read();
        EXPECT_TRUE(reply && reply->status == 200);
        return conn;
    }
    // A TV that asks for the big file and then stops reading, as a paused player does.
    std::unique_ptr<HttpConnection> pausedDownload(const std::string& from) {
        auto conn = std::make_unique<HttpConnection>(port(), from, 4096);
        conn->send("GET /big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_FALSE(conn->readBytes(64, 10.0).empty());
        return conn;
    }
    // Reads the rest of a download: the bytes after the first 64 of the head that were read.
    static std::size_t drain(HttpConnection& conn) {
        std::size_t got = 0;
        for (;;) {
            const std::string piece = conn.readBytes(1 << 20, 10.0);
            got += piece.size();
            if (piece.empty() || got >= kBig) return got;
        }
    }
    bool serves(const std::string& from) {
        HttpConnection tv(port(), from);
        tv.send("GET /small.mp4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        auto reply = tv.read();
        return reply && reply->status == 200 && reply->body == "small file";
    }

    test::TempDir folder, state;
    std::shared_ptr<std::atomic<std::int64_t>> offsetMs = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<TrafficCounters> traffic = std::make_shared<TrafficCounters>();
    std::optional<test::RunningServer> server;
};

TEST_F(LimitsTest, AnIdleConnectionIsCutAtTheIdleLimitAndAPausedDownloadIsNot) {
    start({.total = 64, .perAddress = 64, .idle = std::chrono::seconds(75)});
    auto idle = idleFrom("127.0.2.1");
    auto download = pausedDownload("127.0.2.2");
    advance(std::chrono::seconds(70));
    EXPECT_FALSE(idle->closedWithin(1.0)) << "70 s is within the limit";
    advance(std::chrono::seconds(6));
    EXPECT_TRUE(idle->closedWithin(10.0));
    EXPECT_GE(drain(*download), kBig) << "the paused TV gets the rest of its file";
    EXPECT_EQ(traffic->totals().closedIdle, 1u);
}

TEST_F(LimitsTest, AFullServerClosesIdleConnectionsForANewTVAndNeverADownload) {
    constexpr std::size_t kTotal = 8;
    start({.total = kTotal, .perAddress = 64, .idle = std::chrono::seconds(75)});
    auto download = pausedDownload("127.0.3.1");
    std::vector<std::unique_ptr<HttpConnection>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(idleFrom(fmt::format("127.0.4.{}", i + 1)));
        EXPECT_LE(open(), kTotal);
    }
    EXPECT_TRUE(serves("127.0.5.1")) << "a TV from another address gets its file";
    EXPECT_LE(open(), kTotal);
    EXPECT_TRUE(flood.front()->closedWithin(5.0)) << "the oldest idle connection made room";
    EXPECT_GE(traffic->totals().closedForRoom, 40u - kTotal);
    EXPECT_GE(drain(*download), kBig) << "the download was never the one to go";
}

TEST_F(LimitsTest, ConnectionsStillSendingTheirHeaderGoNextOldestFirst) {
    constexpr std::size_t kTotal = 4;
    start({.total = kTotal, .perAddress = 64, .idle = std::chrono::seconds(75)});
    std::vector<std::unique_ptr<HttpConnection>> unfinished;
    for (int i = 0; i < 12; ++i) {
        unfinished.push_back(std::make_unique<HttpConnection>(port(), fmt::format("127.0.6.{}", i + 1)));
        unfinished.back()->send("GET /small.mp4 HTTP/1.1\r\nHost: x\r\nX-Slow: ");
        // The server has taken this one in before the next comes.
        for (int tries = 0; tries < 500 && traffic->totals().connectionsOpened < static_cast<unsigned>(i + 1); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(serves("127.0.7.1"));
    EXPECT_LE(open(), kTotal);
    EXPECT_TRUE(unfinished.front()->closedWithin(5.0));
}

TEST_F(LimitsTest, OneAddressGetsItsShareAndTheOthersAreServed) {
    start({.total = 64, .perAddress = 3, .idle = std::chrono::seconds(75)});
    std::vector<std::unique_ptr<HttpConnection>> mine;
    for (int i = 0; i < 3; ++i) mine.push_back(idleFrom("127.0.8.1"));
    HttpConnection fourth(port(), "127.0.8.1");
    EXPECT_TRUE(fourth.closedWithin(5.0)) << "a fourth from the same address is closed at once";
    EXPECT_TRUE(serves("127.0.8.2"));
    mine.pop_back();
    for (int tries = 0; tries < 500 && open() > 2; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(serves("127.0.8.1")) << "once one of its own has closed";
    EXPECT_EQ(traffic->totals().refusedConnections, 1u);
}

// A GET's body is read past, never kept: a chunk's size line or a trailer that never ends draws on
// the header budget like a header, and a client that keeps sending one is refused.
TEST_F(LimitsTest, AChunkedGetThatNeverEndsIsHeldToTheHeaderBudget) {
    auto budget = std::make_shared<HeaderBudget>(64 * 1024, 16 * 1024);
    start({.total = 64, .perAddress = 64, .idle = std::chrono::seconds(75)}, budget);
    const std::string head = "GET /small.mp4 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string lead;
        char filler;
    } cases[] = {
        {"a chunk size that never ends", "", '0'},
        {"a chunk extension that never ends", "1;x=", 'a'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnection conn(port(), "127.0.9.1");
        conn.send(head + c.lead);
        std::size_t sent = 0;
        const std::string piece(16 * 1024, c.filler);
        while (sent < (1u << 20) && !conn.readableWithin(0.05)) {
            try {
                conn.send(piece);
            } catch (const std::exception&) {
                break;  // refused midway; the answer is waiting
            }
            sent += piece.size();
            EXPECT_LE(budget->held(), budget->budget());
        }
        auto reply = conn.read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 413u);
        EXPECT_LT(sent, 1u << 20) << "refused well before a megabyte";
    }
    // A proper chunked body is read past and the request behind it answered on the same connection.
    HttpConnection conn(port(), "127.0.9.2");
    conn.send(head + "5;ext=1\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\nGET /small.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    for (int i = 0; i < 2; ++i) {
        auto reply = conn.read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200u);
        EXPECT_EQ(reply->body, "small file");
    }
    EXPECT_EQ(budget->held(), 0u);
}

}  // namespace
}  // namespace qms
