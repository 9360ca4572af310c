#include "http/header_budget.hpp"

#include "support/system.hpp"

namespace qms {

namespace {
constexpr std::size_t kLargeHeader = 256 * 1024;
}  // namespace

std::shared_ptr<HeaderBudget> makeHeaderBudget() {
    return std::make_shared<HeaderBudget>(24 * 1024 * 1024, 16 * 1024);
}

std::size_t HeaderHold::charge(std::size_t capacity) const {
    return capacity > budget_->free_ ? capacity - budget_->free_ : 0;
}

bool HeaderHold::reserve(std::size_t capacity) {
    const std::size_t wanted = charge(capacity);
    if (wanted <= held_) return true;
    const std::size_t more = wanted - held_;
    const std::size_t before = budget_->held_.fetch_add(more, std::memory_order_relaxed);
    if (before + more > budget_->budget_) {
        budget_->held_.fetch_sub(more, std::memory_order_relaxed);
        return false;
    }
    held_ = wanted;
    return true;
}

void HeaderHold::settle(std::size_t capacity) {
    const std::size_t wanted = charge(capacity);
    if (wanted > held_) {
        budget_->held_.fetch_add(wanted - held_, std::memory_order_relaxed);
    } else if (wanted < held_) {
        const std::size_t released = held_ - wanted;
        const std::size_t before = budget_->held_.fetch_sub(released, std::memory_order_relaxed);
        // The last large header of a flood is gone: its memory goes back to the system (glibc
        // would keep the freed heap for itself). Once per flood, not per request.
        if (before == released && released >= kLargeHeader) sys::releaseFreeMemory();
    }
    held_ = wanted;
}

}  // namespace qms
