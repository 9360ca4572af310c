/*
 * Sizes each download's read buffer by what the other downloads leave of a shared budget, before
 * every read.
 */
#include "server/chunk_budget.hpp"

#include <algorithm>
#include <bit>

namespace qms {

std::size_t ChunkBudget::allowance(std::size_t mine) const {
    const std::size_t all = held();
    const std::size_t others = all > mine ? all - mine : 0;
    // With budget 100 and others at 30, 70 is left and rounds down to 64; with nothing left, the
    // clamp still grants the minimum.
    const std::size_t left = others < budget_ ? budget_ - others : 0;
    // Powers of two, so a download's buffer changes size only when its share halves or doubles.
    return std::clamp(std::bit_floor(left), minChunk_, maxChunk_);
}

std::span<char> ChunkBuffer::prepare(std::uint64_t remaining) {
    const std::size_t allowed = budget_.allowance(size_);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(allowed, remaining));
    // A buffer within its allowance is kept even when less remains; the returned span is shortened
    // instead.
    if (size_ < wanted || size_ > allowed) resize(wanted);
    return {data_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(size_, remaining))};
}

void ChunkBuffer::resize(std::size_t size) {
    if (size == size_) return;
    data_ = size ? std::make_unique_for_overwrite<char[]>(size) : nullptr;
    // Adding before subtracting lets other threads briefly see too much held, never too little.
    budget_.held_.fetch_add(size, std::memory_order_relaxed);
    budget_.held_.fetch_sub(size_, std::memory_order_relaxed);
    size_ = size;
}

}  // namespace qms
