// Counting what the listener answered: the classes, the refusals, the bytes and the connections.
#include "http/traffic.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http/http_listener.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

std::uint64_t replies(const TrafficTotals& t, MethodKind method, unsigned statusClass) {
    return t.replies[static_cast<std::size_t>(method)][statusClass - 1];
}

TEST(Traffic, RepliesCountByMethodAndClassAndTheRefusalsApart) {
    TrafficCounters counters;
    auto first = counters.addLoop();
    auto second = counters.addLoop();
    first->replied(methodKindOf("GET"), 200);
    first->replied(methodKindOf("GET"), 206);
    second->replied(methodKindOf("GET"), 404);
    second->replied(methodKindOf("HEAD"), 304);
    second->replied(methodKindOf("PROPFIND"), 405);
    first->replied(methodKindOf("get"), 503);  // methods are case-sensitive: not a GET
    first->replied(MethodKind::get, 99);       // no such class: not counted
    first->replied(MethodKind::get, 600);
    const TrafficTotals t = counters.totals();
    EXPECT_EQ(replies(t, MethodKind::get, 2), 2u);
    EXPECT_EQ(replies(t, MethodKind::get, 4), 1u);
    EXPECT_EQ(replies(t, MethodKind::head, 3), 1u);
    EXPECT_EQ(replies(t, MethodKind::other, 4), 1u);
    EXPECT_EQ(replies(t, MethodKind::other, 5), 1u);
    EXPECT_EQ(t.refusedBusy, 1u);
    EXPECT_EQ(t.refusedBadInput, 2u);
    EXPECT_EQ(methodKindWord(MethodKind::other), "other");
}

// A reply's time falls in the first bucket whose bound it does not pass (bounds are inclusive, as
// Prometheus's "le" says), and every loop's buckets, sums and counters add up.
TEST(Traffic, ReplyTimesFallInTheirBucketsAndTheLoopsAddUp) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::nanoseconds took;
        std::size_t bucket;
    } cases[] = {
        {0ns, 0}, {-5ms, 0}, {1ms, 0}, {1ms + 1ns, 1}, {5ms, 1}, {24ms, 2}, {100ms, 3},
        {250ms, 4}, {999ms, 5}, {2500ms, 6}, {10s, 7}, {10s + 1ns, 8}, {3h, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.took.count());
        TrafficCounters counters;
        counters.addLoop()->answeredIn(ReplyKind::page, c.took);
        const ReplyTimes times = counters.totals().replyTimes[static_cast<std::size_t>(ReplyKind::page)];
        for (std::size_t b = 0; b < times.buckets.size(); ++b) EXPECT_EQ(times.buckets[b], b == c.bucket ? 1u : 0u) << b;
        EXPECT_EQ(times.sum, std::max(c.took, 0ns));
    }
    TrafficCounters counters;
    auto first = counters.addLoop();
    auto second = counters.addLoop();
    first->answeredIn(ReplyKind::file, 2ms);
    second->answeredIn(ReplyKind::file, 3ms);
    second->answeredIn(ReplyKind::metrics, 30ms);
    first->replyCutOff();
    second->replyCutOff();
    second->fileOpenFailed();
    const TrafficTotals t = counters.totals();
    EXPECT_EQ(t.replyTimes[static_cast<std::size_t>(ReplyKind::file)].count(), 2u);
    EXPECT_EQ(t.replyTimes[static_cast<std::size_t>(ReplyKind::file)].sum, 5ms);
    EXPECT_EQ(t.replyTimes[static_cast<std::size_t>(ReplyKind::metrics)].buckets[3], 1u);
    EXPECT_EQ(t.replyTimes[static_cast<std::size_t>(ReplyKind::other)].count(), 0u);
    EXPECT_EQ(t.repliesCutOff, 2u);
    EXPECT_EQ(t.fileOpenFailures, 1u);
    EXPECT_EQ(replyKindWord(ReplyKind::page), "page");
}

// A listener that answers GET and HEAD with a body and refuses the rest, counting into `counters`.
struct CountingServer {
    std::shared_ptr<TrafficCounters> counters = std::make_shared<TrafficCounters>();
    test::RunningListener listener;

    explicit CountingServer(std::shared_ptr<const std::string> big)
        : listener(
              [big](const Request& request) {
                  Reply reply;
                  if (!isGetOrHead(request.method)) {
                      replyError(reply, 405, "no");
                  } else if (request.path == "/big") {
                      reply.body = SharedText(big);
                  } else {
                      reply.body = std::string("hello");
                      reply.kind = ReplyKind::file;
                  }
                  return reply;
              },
              {}, ListenOptions{.traffic = counters}) {}

    // Waits (at most 10 s) for the totals to satisfy `ready`, and gives the last ones read.
    template <class Ready>
    TrafficTotals totalsWhen(Ready ready) const {
        TrafficTotals t = counters->totals();
        for (int i = 0; i < 1000 && !ready(t); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            t = counters->totals();
        }
        return t;
    }
};

TEST(Traffic, TheListenerCountsEveryReplyItsBodyBytesAndTheConnectionsOpen) {
    CountingServer server(std::make_shared<const std::string>(16 << 20, 'b'));
    const unsigned short port = server.listener.port();
    std::uint64_t bodies = 0;
    {
        test::HttpConnection held(port);
        held.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
        auto got = held.read();
        ASSERT_TRUE(got);
        bodies += got->body.size();
        EXPECT_EQ(server.counters->totals().connectionsOpen, 1u) << "the kept-alive connection is open";
        held.send("HEAD /a HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(held.read(true));
    }
    const auto refused = test::request(port, "DELETE", "/a");
    bodies += refused.body.size();
    {
        test::HttpConnection broken(port);
        broken.send("GET /a HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n");
        const auto bad = broken.readToClose(10.0);
        ASSERT_TRUE(bad);
        const std::size_t headEnd = bad->find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        bodies += bad->size() - headEnd - 4;
    }  // the server waits for the client to close after a last reply

    const TrafficTotals t = server.totalsWhen([](const TrafficTotals& x) { return x.connectionsOpen == 0; });
    EXPECT_EQ(t.connectionsOpen, 0u);
    EXPECT_EQ(t.connectionsOpened, 3u);
    EXPECT_EQ(replies(t, MethodKind::get, 2), 1u);
    EXPECT_EQ(replies(t, MethodKind::head, 2), 1u) << "a HEAD is a reply, its body not sent";
    EXPECT_EQ(replies(t, MethodKind::other, 4), 2u) << "a DELETE, and a header that cannot be read";
    EXPECT_EQ(t.refusedBadInput, 2u);
    EXPECT_EQ(t.bodyBytes, bodies) << "every body that left, error texts included";
    EXPECT_EQ(t.replyTimes[static_cast<std::size_t>(ReplyKind::file)].count(), 2u) << "the GET and the HEAD";
    EXPECT_EQ(t.replyTimes[static_cast<std::size_t>(ReplyKind::other)].count(), 2u) << "the refusals, whatever the handler said";
    EXPECT_EQ(t.repliesCutOff, 0u);

    // A client that reads the start of a large body and goes: what left before the cut counts.
    {
        test::HttpConnection leaving(port, {}, 4096);
        leaving.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(leaving.readBytes(1 << 20, 10.0).size(), 1u << 20);
    }
    const TrafficTotals after = server.totalsWhen([&](const TrafficTotals& x) { return x.repliesCutOff > 0; });
    EXPECT_EQ(after.repliesCutOff, 1u);
    EXPECT_GT(after.bodyBytes - bodies, 0u);
    EXPECT_LT(after.bodyBytes - bodies, 16u << 20) << "a cut-off body counts only its part";
}

}  // namespace
}  // namespace qms
