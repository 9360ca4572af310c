// Deadlines for the connections of one I/O thread, checked by one timer a few times a second.
// Arming and disarming a connection's deadline is a list operation: no system call and no lock
// per request. A deadline fires up to one tick late. Not thread-safe: it belongs to one
// io_context run by one thread, and is used only from that thread.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "support/clock.hpp"

namespace qms {

class DeadlineSweep {
public:
    using Clock = SteadyClock;
    // The time the deadlines are measured in: the steady clock, or a test's.
    using Now = std::function<Clock::time_point()>;

    // One connection's deadline. `expired` runs on the sweep's thread, once per arming that runs
    // out; it must not destroy other entries.
    class Entry {
    public:
        explicit Entry(std::function<void()> expired) : expired_(std::move(expired)) {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        [[nodiscard]] bool armed() const { return armed_; }

    private:
        friend class DeadlineSweep;
        std::function<void()> expired_;
        Entry* prev_ = nullptr;
        Entry* next_ = nullptr;
        Clock::time_point due_{};
        bool armed_ = false;
    };

    // Checks every `tick` (real time) whether a deadline has passed by `now`.
    DeadlineSweep(boost::asio::any_io_executor executor, Clock::duration tick, Now now);
    // Leaves every entry disarmed, so that owners outliving the sweep (connections torn down with
    // their event loop) find nothing to unlink.
    ~DeadlineSweep();

    // Sets the entry's deadline `after` from now, replacing any earlier one.
    void arm(Entry& entry, Clock::duration after);
    void disarm(Entry& entry);
    // The time the deadlines are measured in.
    [[nodiscard]] Clock::time_point now() const { return now_(); }

private:
    void scheduleSweep();
    void sweep();

    boost::asio::steady_timer timer_;
    Clock::duration tick_;
    Now now_;
    Entry* head_ = nullptr;
    bool ticking_ = false;  // the timer runs only while some entry is armed
};

}  // namespace qms
