// The time-limited ARP probe that every caller uses, and MAC text comparison.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "network/hooks.hpp"

namespace qms {

inline constexpr std::chrono::seconds kArpTimeout{3};

// Calls `probe` on a task beside the caller and waits at most `timeout` (3 s in the product). On
// time-out: "arp probe for <address> timed out"; the task is never cancelled, runs on to its end
// with its own copy of `probe` (let go when it ends) and its late answer is dropped. Safe to call
// from any thread.
[[nodiscard]] Result<std::string> arpWithTimeout(const ArpProbe& probe, IPv4 address,
                                                 std::chrono::milliseconds timeout = kArpTimeout);
// `probe` behind arpWithTimeout.
[[nodiscard]] ArpProbe timeLimitedArp(ArpProbe probe, std::chrono::milliseconds timeout = kArpTimeout);

// Equal when the hexadecimal digits of the two texts match, ignoring case and every other
// character (so 00-1A-2B-3C-4D-5E equals 00:1a:2b:3c:4d:5e).
[[nodiscard]] bool macEqual(std::string_view a, std::string_view b);

}  // namespace qms
