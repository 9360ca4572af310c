// Text that changes once a second (the Date header, the log's time stamp), worked out by each
// thread once a second rather than on every use.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "support/clock.hpp"

namespace qms {

// What one such text may take; both are under 32 bytes for any year a clock can give.
inline constexpr std::size_t kPerSecondTextLimit = 64;

// `format` turns Unix seconds into the text (a longer one is cut at kPerSecondTextLimit). Each
// lambda type keeps its own text per thread, so no lock is taken; pass a lambda, not a plain
// function, which would share its text with every other function of the same type. The view is
// valid on this thread until the next call with the same lambda type.
template <class Format>
[[nodiscard]] std::string_view textOfThisSecond(Format format) {
    // Plain bytes, no destructor: MinGW frees a thread's thread_local storage before it runs their
    // destructors, so a thread_local std::string would be destroyed in freed memory as its thread ends.
    struct Cached {
        std::int64_t second = std::numeric_limits<std::int64_t>::min();
        std::size_t size = 0;
        std::array<char, kPerSecondTextLimit> bytes;
    };
    static_assert(std::is_trivially_destructible_v<Cached>);
    thread_local Cached cached;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(systemTimeOfDay().time_since_epoch()).count();
    if (now != cached.second) {
        const auto text = format(now);
        cached.size = std::min(text.size(), cached.bytes.size());
        std::copy_n(text.data(), cached.size, cached.bytes.data());
        cached.second = now;
    }
    return {cached.bytes.data(), cached.size};
}

}  // namespace qms
