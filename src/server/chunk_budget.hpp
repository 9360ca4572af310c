// Read buffers for streaming files through memory (the Windows build), drawn against one budget.
// A TV that pauses its video leaves its last write pending, holding that download's buffer for as
// long as the pause lasts; so a lone download reads in large chunks, and once the budget is spent
// every further download makes do with small ones. Held memory stays under budget + n × minimum.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qms {

class ChunkBudget {
public:
    ChunkBudget(std::size_t budget, std::size_t minChunk, std::size_t maxChunk)
        : budget_(budget), minChunk_(minChunk), maxChunk_(maxChunk) {}

    // The chunk a download that already holds `mine` bytes may use: what the others leave of the
    // budget, as a power of two between the minimum and the maximum.
    [[nodiscard]] std::size_t allowance(std::size_t mine) const;
    // Bytes held by every buffer now alive.
    [[nodiscard]] std::size_t held() const { return held_.load(std::memory_order_relaxed); }

private:
    friend class ChunkBuffer;
    std::size_t budget_, minChunk_, maxChunk_;
    std::atomic<std::size_t> held_{0};
};

// One download's buffer. Not thread-safe; the budget it draws on is.
class ChunkBuffer {
public:
    explicit ChunkBuffer(ChunkBudget& budget) : budget_(budget) {}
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

    ChunkBudget& budget_;
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

}  // namespace qms
