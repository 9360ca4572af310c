// Time as the program sees it, passed in so tests decide it: the monotonic time and a pause for
// the long waits (the 45-second gateway check, the 4-minute wait for the elevated setup), and the
// time of day for what is stamped or shown (a request's stamp, "2 minutes ago"). This is the one
// place that binds the real clocks.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "support/rfc3339.hpp"

namespace qms {

// The time of day.
using WallClock = std::function<SystemTime()>;

struct Clock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    WallClock wallNow;
};

// The system's time of day, read directly where nothing would ever replace it (the Date header).
[[nodiscard]] inline SystemTime systemTimeOfDay() { return std::chrono::system_clock::now(); }
[[nodiscard]] inline WallClock systemWallClock() { return systemTimeOfDay; }

// The monotonic clock, a real pause and the system's time of day.
[[nodiscard]] inline Clock systemClock() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, systemWallClock()};
}

}  // namespace qms
