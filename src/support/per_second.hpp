// Text that changes once a second (the Date header, the log's time stamp), worked out by each
// thread once a second rather than on every use.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "support/clock.hpp"

namespace qms {

// `format` turns Unix seconds into the text. Each lambda type keeps its own text per thread, so no
// lock is taken; pass a lambda, not a plain function, which would share its text with every other
// function of the same type.
template <class Format>
[[nodiscard]] const std::string& textOfThisSecond(Format format) {
    thread_local std::int64_t second = std::numeric_limits<std::int64_t>::min();
    thread_local std::string text;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(systemTimeOfDay().time_since_epoch()).count();
    if (now != second) {
        second = now;
        text = format(now);
    }
    return text;
}

}  // namespace qms
