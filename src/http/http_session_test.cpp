// One connection's life over a real loopback socket: the header under its deadline and the
// server's header budget, malformed requests, keep-alive, and the limits on a reply that a client
// reads too slowly.
#include "http/http_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http/content_serving.hpp"
#include "http/header_budget.hpp"
#include "http/http_listener.hpp"
#include "support/format.hpp"
#include "support/held_folder.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using test::HttpConnection;
using test::request;

// Serves the files of `folder` by their plain names, ranges and all, and refuses other methods.
Handler folderHandler(std::shared_ptr<const HeldFolder> folder) {
    return [folder](const Request& asked) {
        Reply reply;
        if (!isGetOrHead(asked.method)) {
            reply.headers.set("Allow", "GET, HEAD");
            replyError(reply, 405, "method not allowed: this server is read-only");
            return reply;
        }
        auto file = ServedFile::open(*folder, std::string_view(asked.path).substr(1));
        auto facts = file ? (*file)->facts() : Result<FileFacts>(std::unexpected(Error("not opened")));
        if (!facts || !facts->regular) {
            replyError(reply, 404, "404 page not found");
            return reply;
        }
        reply.headers.set("Content-Type", "video/mp4");
        serveContent(asked, {*file, facts->size, facts->modifiedUnix}, reply, randomBoundary);
        return reply;
    };
}

// A listener on 127.0.0.1 serving a temporary folder: a 100 kB video (streamed, not sent with
// the head), a one-byte file and a 32 MiB one. Restarted with other options by the tests that
// need them.
class HttpSession : public ::testing::Test {
protected:
    HttpSession() {
        for (int i = 0; i < 100000; ++i) video += static_cast<char>('a' + i % 26);
        folder.write("clinic-advert.mp4", video);
        folder.write("notes", "n");
        folder.write("big.mp4", std::string(32 << 20, 'x'));
        listen({});
    }
    void listen(ListenOptions options) {
        listener.reset();
        listener.emplace(folderHandler(std::make_shared<const HeldFolder>(*HeldFolder::open(folder.path()))),
                         LogFn{}, std::move(options));
    }
    unsigned short port() const { return listener->port(); }

    test::TempDir folder;
    std::string video;
    std::optional<test::RunningListener> listener;
};

// Each gets its 4xx with the standard text on its own connection, which then closes; the server
// goes on serving.
TEST_F(HttpSession, MalformedRequestsGetA4xx) {
    struct Case {
        const char* name;
        std::string raw;
        unsigned status;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 without Host", "GET /clinic-advert.mp4 HTTP/1.1\r\n\r\n", 400,
         "400 Bad Request: missing required Host header\n"},
        // Past the 1 MiB limit, yet no more than the server reads and then drains: a client that
        // is still sending when the server closes would get a reset instead of the answer.
        {"a header past 1 MiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + (100 << 10), 'a') + "\r\n\r\n",
         431, "431 Request Header Fields Too Large\n"},
        {"not a request line", "NOT A REQUEST\r\n\r\n", 400, "400 Bad Request\n"},
        {"a broken percent escape", "GET /clinic%zz.mp4 HTTP/1.1\r\nHost: x\r\n\r\n", 400, "400 Bad Request\n"},
        {"a field without a colon", "GET / HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", 400, "400 Bad Request\n"},
        {"a target that is not a path", "GET clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n\r\n", 400, "400 Bad Request\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnection connection(port());
        connection.send(c.raw);
        auto r = connection.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8");
        EXPECT_TRUE(connection.closedWithin(5.0));
        EXPECT_EQ(request(port(), "GET", "/notes").body, "n") << "the server survives";
    }
}

TEST_F(HttpSession, KeepAliveServesSeveralRequestsOnOneConnection) {
    HttpConnection c(port());
    for (int i = 0; i < 3; ++i) {
        c.send("GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\n\r\n");
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, video.substr(10, 10));
    }
}

// The header deadline is the only one: a kept-alive connection between requests and a TV that
// stops reading mid-download keep their connections however long they wait. The deadlines run on
// the steady clock moved on by the test, so a busy machine's slow seconds change nothing.
TEST_F(HttpSession, OnlyAnUnfinishedHeaderIsCutAfterTheTimeout) {
    EXPECT_EQ(ListenOptions{}.headerTimeout, std::chrono::seconds(10));
    auto ahead = std::make_shared<std::atomic<std::int64_t>>(0);  // nanoseconds added to the steady clock
    listen(ListenOptions{.now = [ahead] { return SteadyClock::now() + std::chrono::nanoseconds(ahead->load()); }});
    HttpConnection stuck(port()), idle(port()), paused(port());
    const std::string get = "GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n\r\n";
    idle.send(get);
    ASSERT_TRUE(idle.read());
    paused.send("GET /big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    stuck.send("GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n");

    EXPECT_FALSE(stuck.closedWithin(0.35)) << "a slow client has the whole time-out";
    ahead->store(std::chrono::nanoseconds(std::chrono::seconds(10)).count());
    EXPECT_TRUE(stuck.closedWithin(5.0)) << "past it, the unfinished header is cut";

    idle.send(get);
    auto again = idle.read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, video);
    auto download = paused.read();
    ASSERT_TRUE(download);
    EXPECT_EQ(download->body.size(), 32u << 20);
}

// Headers still being received draw on one budget for every connection: once it is spent, a
// connection that needs more gets 431 and is closed, the others go on, and the memory comes back.
TEST_F(HttpSession, UnfinishedHeadersShareOneBudget) {
    auto budget = std::make_shared<HeaderBudget>(256 * 1024, 16 * 1024);
    listen(ListenOptions{.headerBytes = budget});
    std::string fields;
    for (int i = 0; i < 4; ++i) fields += fmt::format("X-Filler-{}: {}\r\n", i, std::string(50000, 'a'));
    const std::string unfinished = "GET /clinic-advert.mp4 HTTP/1.1\r\nHost: x\r\n" + fields;
    auto waitForHeld = [&](auto done) {
        for (int i = 0; i < 500 && !done(budget->held()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return budget->held();
    };

    HttpConnection first(port());
    first.send(unfinished);
    EXPECT_GE(waitForHeld([](std::size_t held) { return held >= 200000; }), 200000u);

    HttpConnection second(port());
    second.send(unfinished);
    auto refused = second.read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 431u);
    EXPECT_EQ(refused->body, "431 Request Header Fields Too Large\n");
    EXPECT_TRUE(second.closedWithin(5.0));
    EXPECT_EQ(request(port(), "GET", "/clinic-advert.mp4").status, 200u) << "a TV's request needs no budget";

    first.send("\r\n");
    auto served = first.read();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, video);
    EXPECT_EQ(waitForHeld([](std::size_t held) { return held == 0; }), 0u) << "a finished header gives its memory back";

    HttpConnection third(port());
    third.send(unfinished + "\r\n");
    auto again = third.read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200u);
}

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
