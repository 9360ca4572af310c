// What the listener has answered since it started, for monitoring: requests by method and status
// class, body bytes sent, connections open, and the requests refused. Each I/O loop counts into
// its own slot (its own cache line, written by its own thread without a lock), so counting costs a
// request a few additions; a reader from any thread sums the slots.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace qms {

// The methods counted apart; every other method (and a request whose method could not be read)
// counts as `other`, so what a client sends cannot grow the set.
enum class MethodKind : std::uint8_t { get, head, other };
inline constexpr std::size_t kMethodKinds = 3;
// 1xx to 5xx.
inline constexpr std::size_t kStatusClasses = 5;

[[nodiscard]] MethodKind methodKindOf(std::string_view method);
// "GET", "HEAD", "other".
[[nodiscard]] std::string_view methodKindWord(MethodKind kind);

// What a reply answered, for the time it took: a file of the folder, a status page ("/" or
// "/status.json"), the metrics, or anything else (/health, a redirect, every error and refusal).
// The handler says which; a reply of 400 or more is `other` whatever it says.
enum class ReplyKind : std::uint8_t { file, page, metrics, other };
inline constexpr std::size_t kReplyKinds = 4;
// "file", "page", "metrics", "other".
[[nodiscard]] std::string_view replyKindWord(ReplyKind kind);

// The upper bounds of the reply-time histogram's buckets, from a small file's 1 ms to a page
// that waited 10 s for the network; past the last is the +Inf bucket.
inline constexpr std::array<std::chrono::nanoseconds, 8> kReplyTimeBounds{
    std::chrono::microseconds(1000), std::chrono::milliseconds(5),   std::chrono::milliseconds(25),
    std::chrono::milliseconds(100),  std::chrono::milliseconds(250), std::chrono::seconds(1),
    std::chrono::milliseconds(2500), std::chrono::seconds(10)};

// How long the replies of one kind took, from the request's header read to the reply's header
// handed to the connection: per bucket (not cumulative; the last is past every bound), and the sum.
struct ReplyTimes {
    std::array<std::uint64_t, kReplyTimeBounds.size() + 1> buckets{};
    std::chrono::nanoseconds sum{0};
    [[nodiscard]] std::uint64_t count() const;
};

// A sum over the loops at one moment.
struct TrafficTotals {
    // [method][class - 1]: replies written (whole or not) with a status of that class.
    std::array<std::array<std::uint64_t, kStatusClasses>, kMethodKinds> replies{};
    std::uint64_t bodyBytes = 0;        // body bytes the clients were sent, a cut-off reply's part included
    std::uint64_t connectionsOpen = 0;
    std::uint64_t connectionsOpened = 0;
    std::uint64_t refusedBusy = 0;      // 503: no room, no descriptor; the client is asked to come back
    std::uint64_t refusedBadInput = 0;  // every 4xx: a request this server cannot or will not answer
    // Connections closed by the server to keep within its limits.
    std::uint64_t closedIdle = 0;         // idle past the idle limit
    std::uint64_t closedForRoom = 0;      // closing, idle or still sending a header when a newcomer needed room
    std::uint64_t refusedConnections = 0;  // turned away at once: their address had its share, or no room
    std::array<ReplyTimes, kReplyKinds> replyTimes{};
    std::uint64_t repliesCutOff = 0;  // a write failed (or the connection was closed) before the reply left whole
    std::uint64_t fileOpenFailures = 0;  // a file of the folder that could not be opened to serve it
};

// One loop's counts. Written only by that loop's thread (the connection counts by any thread),
// read by any.
class alignas(64) LoopTraffic {
public:
    void replied(MethodKind method, unsigned status);
    void sentBody(std::uint64_t bytes) { add(bodyBytes_, bytes); }
    // A session can end on the pool's thread that held it last, so these are true atomic adds;
    // released, so a reader that sees a close also sees its open.
    void connectionOpened() { opened_.fetch_add(1, std::memory_order_release); }
    void connectionClosed() { closed_.fetch_add(1, std::memory_order_release); }
    // These only on the loop's own thread.
    void answeredIn(ReplyKind kind, std::chrono::nanoseconds took);
    void replyCutOff() { add(repliesCutOff_, 1); }
    void fileOpenFailed() { add(fileOpenFailures_, 1); }
    void idleClosed() { add(closedIdle_, 1); }
    void connectionEvicted() { add(closedForRoom_, 1); }
    void connectionRefused() { add(refusedConnections_, 1); }
    void addTo(TrafficTotals& totals) const;

private:
    // Only the owning thread writes, so a load and a store need no locked instruction.
    static void add(std::atomic<std::uint64_t>& counter, std::uint64_t n) {
        counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
    std::array<std::array<std::atomic<std::uint64_t>, kStatusClasses>, kMethodKinds> replies_{};
    std::atomic<std::uint64_t> bodyBytes_{0};
    std::atomic<std::uint64_t> refusedBusy_{0};
    std::atomic<std::uint64_t> refusedBadInput_{0};
    std::atomic<std::uint64_t> closedIdle_{0};
    std::atomic<std::uint64_t> closedForRoom_{0};
    std::atomic<std::uint64_t> refusedConnections_{0};
    std::atomic<std::uint64_t> opened_{0};
    std::atomic<std::uint64_t> closed_{0};
    std::array<std::array<std::atomic<std::uint64_t>, kReplyTimeBounds.size() + 1>, kReplyKinds> replyBuckets_{};
    std::array<std::atomic<std::uint64_t>, kReplyKinds> replyNanos_{};
    std::atomic<std::uint64_t> repliesCutOff_{0};
    std::atomic<std::uint64_t> fileOpenFailures_{0};
};

// The listener's counts, one slot per loop. Thread-safe.
class TrafficCounters {
public:
    // A new loop's slot, kept for the life of the counters.
    [[nodiscard]] std::shared_ptr<LoopTraffic> addLoop();
    [[nodiscard]] TrafficTotals totals() const;

private:
    mutable std::mutex mutex_;  // guards the list of slots, never a request
    std::vector<std::shared_ptr<LoopTraffic>> loops_;
};

}  // namespace qms
