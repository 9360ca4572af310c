// Time as the long waits see it (the 45-second gateway check, the 4-minute wait for the elevated
// setup): the current time and a pause, passed in so tests run minutes of waiting in no real time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qms {

struct Clock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The monotonic clock and a real pause.
[[nodiscard]] inline Clock systemClock() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

}  // namespace qms
