// The memory held by replies that are being written, drawn against one budget: read buffers for
// streaming files through memory (the Windows build), and whole in-memory bodies (setup pages,
// /status.json). A TV that pauses its video leaves its last write pending, holding that
// download's buffer for as long as the pause lasts; so a lone download reads in large chunks, and
// once the budget is spent every further download makes do with small ones. Held memory stays
// under budget + n × minimum (+ one body larger than the budget).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "support/clock.hpp"

namespace qms {

class ReplyMemoryBudget {
public:
    using Now = std::function<SteadyTime()>;

    // `now`: the time a reader's wait is measured in (none: the steady clock).
    ReplyMemoryBudget(std::size_t budget, std::size_t minChunk, std::size_t maxChunk, Now now = {})
        : budget_(budget), minChunk_(minChunk), maxChunk_(maxChunk),
          now_(now ? std::move(now) : Now([] { return SteadyClock::now(); })) {}

    // The chunk a download that already holds `mine` bytes may use: what the others leave of the
    // budget, as a power of two between the minimum and the maximum.
    [[nodiscard]] std::size_t allowance(std::size_t mine) const;
    // Bytes held by every buffer and body now alive.
    [[nodiscard]] std::size_t held() const { return held_.load(std::memory_order_relaxed); }

    // Holds `bytes` for a whole body when they fit in what is left of the budget, or when no other
    // body is held (one page must always be possible, however large the folder); false otherwise,
    // and nothing is held. Thread-safe.
    [[nodiscard]] bool holdBody(std::size_t bytes);
    // Gives back what holdBody held; true when no body is held any more. Thread-safe.
    bool releaseBody(std::size_t bytes);

    // A client reading a held body whose latest write to it has not completed yet. A page that
    // nobody reads must not keep staff's next view out: when a new body finds no room, the readers
    // that have taken nothing for a while are asked to give up (`giveUp`, called from any thread,
    // closes their connection), and their bodies go once their last reader has. Thread-safe.
    class PendingRead {
    public:
        PendingRead(ReplyMemoryBudget& budget, std::function<void()> giveUp);
        PendingRead(const PendingRead&) = delete;
        PendingRead& operator=(const PendingRead&) = delete;
        ~PendingRead();

    private:
        ReplyMemoryBudget& budget_;
        std::uint64_t id_;
    };

    // Asks every reader whose write has waited `longerThan` or more to give up; how many were asked.
    std::size_t reclaimUnread(std::chrono::milliseconds longerThan);
    // Waits up to `wait` until a body of `bytes` would be held (it fits, or no body is held); true
    // when it would. Does not hold it.
    [[nodiscard]] bool waitForRoom(std::size_t bytes, std::chrono::milliseconds wait);

private:
    friend class ChunkBuffer;
    struct Waiting {
        SteadyTime since;
        std::function<void()> giveUp;
    };
    [[nodiscard]] bool roomFor(std::size_t bytes) const;

    std::size_t budget_, minChunk_, maxChunk_;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> bodies_{0};
    Now now_;
    std::mutex mutex_;  // guards the readers waiting and the wake-up; never a TV's file
    std::condition_variable released_;
    std::map<std::uint64_t, Waiting> waiting_;  // by id, so oldest first
    std::uint64_t nextId_ = 0;
};

// How long a page's reader may take nothing before a new page may take its room.
inline constexpr std::chrono::seconds kUnreadBodyGrace{5};

// The budget of a server's replies: 16 MiB, with read buffers of 16 to 256 KiB.
[[nodiscard]] std::shared_ptr<ReplyMemoryBudget> makeReplyMemoryBudget();

// `text` as an immutable body that every reply made from it shares, held against `budget` for as
// long as any of them is alive; null when the budget has no room for it.
[[nodiscard]] std::shared_ptr<const std::string> heldBody(const std::shared_ptr<ReplyMemoryBudget>& budget, std::string text);

// One download's buffer. Not thread-safe; the budget it draws on is.
class ChunkBuffer {
public:
    explicit ChunkBuffer(ReplyMemoryBudget& budget) : budget_(budget) {}
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    ~ChunkBuffer() { resize(0); }

    // The space for the next read of a transfer with `remaining` bytes left, resized to what the
    // budget now allows. Call only when no operation uses the buffer.
    [[nodiscard]] std::span<char> prepare(std::uint64_t remaining);
    [[nodiscard]] char* data() const { return data_.get(); }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    void resize(std::size_t size);

    ReplyMemoryBudget& budget_;
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

}  // namespace qms
