// The memory held by replies that are being written, drawn against one budget: read buffers for
// streaming files through memory (the Windows build), and whole in-memory bodies (setup pages,
// /status.json). A TV that pauses its video leaves its last write pending, holding that
// download's buffer for as long as the pause lasts; so a lone download reads in large chunks, and
// once the budget is spent every further download makes do with small ones. Held memory stays
// under budget + n × minimum (+ one body larger than the budget).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qms {

class ReplyMemoryBudget {
public:
    ReplyMemoryBudget(std::size_t budget, std::size_t minChunk, std::size_t maxChunk)
        : budget_(budget), minChunk_(minChunk), maxChunk_(maxChunk) {}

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

private:
    friend class ChunkBuffer;
    std::size_t budget_, minChunk_, maxChunk_;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> bodies_{0};
};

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
