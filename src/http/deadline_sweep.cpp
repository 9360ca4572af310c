#include "http/deadline_sweep.hpp"

#include <vector>

namespace qms {

DeadlineSweep::DeadlineSweep(boost::asio::any_io_executor executor, Clock::duration tick, Now now)
    : timer_(std::move(executor)), tick_(tick), now_(std::move(now)) {}

DeadlineSweep::~DeadlineSweep() {
    while (head_ != nullptr) disarm(*head_);
}

void DeadlineSweep::arm(Entry& entry, Clock::duration after) {
    entry.due_ = now_() + after;
    if (!entry.armed_) {
        entry.armed_ = true;
        entry.prev_ = nullptr;
        entry.next_ = head_;
        if (head_) head_->prev_ = &entry;
        head_ = &entry;
    }
    if (!ticking_) {
        ticking_ = true;
        scheduleSweep();
    }
}

void DeadlineSweep::scheduleSweep() {
    timer_.expires_after(tick_);
    timer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) sweep();
    });
}

void DeadlineSweep::disarm(Entry& entry) {
    if (!entry.armed_) return;
    if (entry.prev_) entry.prev_->next_ = entry.next_;
    else head_ = entry.next_;
    if (entry.next_) entry.next_->prev_ = entry.prev_;
    entry.prev_ = entry.next_ = nullptr;
    entry.armed_ = false;
}

void DeadlineSweep::sweep() {
    // Unlink every entry that is due first, then tell them: a callback may arm or disarm entries.
    const auto now = now_();
    std::vector<Entry*> due;
    for (Entry* e = head_; e != nullptr;) {
        Entry* next = e->next_;
        if (e->due_ <= now) {
            disarm(*e);
            due.push_back(e);
        }
        e = next;
    }
    for (Entry* e : due) e->expired_();
    if (head_ == nullptr) {
        ticking_ = false;
        return;
    }
    scheduleSweep();
}

}  // namespace qms
