// Time as the program sees it, passed in so tests decide it: the monotonic time and a pause for
// the long waits (the 45-second gateway check, the 4-minute wait for the elevated setup), and the
// time of day for what is stamped or shown (a request's stamp, "2 minutes ago"). This is the one
// place that binds the real clocks.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

namespace qms {

// The two kinds of time: the monotonic one that waits and deadlines are measured in, and the time
// of day that is stamped and shown.
using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

// A time of day to and from the C library's seconds.
[[nodiscard]] inline std::time_t toTimeT(SystemTime when) { return std::chrono::system_clock::to_time_t(when); }
[[nodiscard]] inline SystemTime fromTimeT(std::time_t seconds) { return std::chrono::system_clock::from_time_t(seconds); }

// The time of day.
using WallClock = std::function<SystemTime()>;

struct Clock {
    std::function<SteadyTime()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    WallClock wallNow;
};

// The system's time of day, read directly where nothing would ever replace it (the Date header).
[[nodiscard]] inline SystemTime systemTimeOfDay() { return std::chrono::system_clock::now(); }
[[nodiscard]] inline WallClock systemWallClock() { return systemTimeOfDay; }

// The monotonic clock, a real pause and the system's time of day.
[[nodiscard]] inline Clock systemClock() {
    return {[] { return SteadyClock::now(); },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, systemWallClock()};
}

}  // namespace qms
