#include "http/reply_memory_budget.hpp"

#include <algorithm>
#include <bit>

#include "support/system.hpp"

namespace qms {

namespace {
// How long a new page waits for the room that unread pages give up: their connections close on
// their own loops, and the pages go once their last reader has.
constexpr std::chrono::seconds kRoomWait{5};
}  // namespace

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
    const bool last = bodies_.fetch_sub(1, std::memory_order_relaxed) == 1;
    {
        // Taken so that a waiter between its check and its wait cannot miss this.
        const std::lock_guard lock(mutex_);
    }
    released_.notify_all();
    return last;
}

bool ReplyMemoryBudget::roomFor(std::size_t bytes) const {
    return bodies_.load(std::memory_order_relaxed) == 0 || held_.load(std::memory_order_relaxed) + bytes <= budget_;
}

ReplyMemoryBudget::PendingRead::PendingRead(ReplyMemoryBudget& budget, std::function<void()> giveUp) : budget_(budget) {
    const SteadyTime now = budget_.now_();
    const std::lock_guard lock(budget_.mutex_);
    id_ = budget_.nextId_++;
    budget_.waiting_.emplace(id_, Waiting{now, std::move(giveUp)});
}

ReplyMemoryBudget::PendingRead::~PendingRead() {
    const std::lock_guard lock(budget_.mutex_);
    budget_.waiting_.erase(id_);
}

std::size_t ReplyMemoryBudget::reclaimUnread(std::chrono::milliseconds longerThan) {
    const SteadyTime cutoff = now_() - longerThan;
    std::size_t asked = 0;
    const std::lock_guard lock(mutex_);
    for (auto& [id, waiting] : waiting_) {
        if (waiting.since > cutoff) continue;
        if (waiting.giveUp) waiting.giveUp();
        waiting.giveUp = nullptr;  // asked once
        ++asked;
    }
    return asked;
}

bool ReplyMemoryBudget::waitForRoom(std::size_t bytes, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, wait, [&] { return roomFor(bytes); });
}

std::shared_ptr<ReplyMemoryBudget> makeReplyMemoryBudget() {
    return std::make_shared<ReplyMemoryBudget>(16 * 1024 * 1024, 16 * 1024, 256 * 1024);
}

std::shared_ptr<const std::string> heldBody(const std::shared_ptr<ReplyMemoryBudget>& budget, std::string text) {
    const std::size_t size = text.size();
    if (!budget->holdBody(size)) {
        // Pages nobody reads hold the room: they give it up, and this one waits a little for it.
        if (budget->reclaimUnread(kUnreadBodyGrace) == 0 || !budget->waitForRoom(size, kRoomWait) ||
            !budget->holdBody(size)) {
            return nullptr;
        }
    }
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
