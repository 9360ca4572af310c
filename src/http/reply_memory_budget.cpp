#include "http/reply_memory_budget.hpp"

#include <algorithm>
#include <bit>

#include "support/system.hpp"

namespace qms {

std::size_t ReplyMemoryBudget::allowance(std::size_t mine) const {
    const std::size_t all = held();
    const std::size_t others = all > mine ? all - mine : 0;
    const std::size_t left = others < budget_ ? budget_ - others : 0;
    // Powers of two, so a download's buffer changes size only when its share halves or doubles.
    return std::clamp(std::bit_floor(left), minChunk_, maxChunk_);
}

bool ReplyMemoryBudget::holdBody(std::size_t bytes) {
    const std::size_t before = held_.fetch_add(bytes, std::memory_order_relaxed);
    const std::size_t otherBodies = bodies_.fetch_add(1, std::memory_order_relaxed);
    if (otherBodies == 0 || before + bytes <= budget_) return true;
    releaseBody(bytes);
    return false;
}

bool ReplyMemoryBudget::releaseBody(std::size_t bytes) {
    held_.fetch_sub(bytes, std::memory_order_relaxed);
    return bodies_.fetch_sub(1, std::memory_order_relaxed) == 1;
}

std::shared_ptr<ReplyMemoryBudget> makeReplyMemoryBudget() {
    return std::make_shared<ReplyMemoryBudget>(16 * 1024 * 1024, 16 * 1024, 256 * 1024);
}

std::shared_ptr<const std::string> heldBody(const std::shared_ptr<ReplyMemoryBudget>& budget, std::string text) {
    const std::size_t size = text.size();
    if (!budget->holdBody(size)) return nullptr;
    return std::shared_ptr<const std::string>(new std::string(std::move(text)), [budget, size](const std::string* body) {
        delete body;
        // Large pages' memory goes back to the system once their last reader has gone (glibc
        // would keep the freed heap for itself): once, when no body is left, not per page.
        if (budget->releaseBody(size) && size >= 256 * 1024) sys::releaseFreeMemory();
    });
}

std::span<char> ChunkBuffer::prepare(std::uint64_t remaining) {
    const std::size_t allowed = budget_.allowance(size_);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(allowed, remaining));
    if (size_ < wanted || size_ > allowed) resize(wanted);
    return {data_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(size_, remaining))};
}

void ChunkBuffer::resize(std::size_t size) {
    if (size == size_) return;
    data_ = size ? std::make_unique_for_overwrite<char[]>(size) : nullptr;
    budget_.held_.fetch_add(size, std::memory_order_relaxed);
    budget_.held_.fetch_sub(size_, std::memory_order_relaxed);
    size_ = size;
}

}  // namespace qms
