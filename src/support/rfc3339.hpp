// RFC 3339 time stamps to the second in the local zone, as the network setup's handshake files
// carry them: "2025-03-01T10:15:30+03:00" ("Z" for UTC).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/clock.hpp"

namespace qms {


// The moment in the local zone, with that zone's offset at that moment.
[[nodiscard]] std::string formatRFC3339(SystemTime when);

// "YYYY-MM-DDTHH:MM:SS", optional fractional seconds, then "Z" or "+hh:mm"/"-hh:mm". Only dates
// that exist and that the clock can hold (1678 to 2262); nothing else around it.
[[nodiscard]] std::optional<SystemTime> parseRFC3339(std::string_view text);

}  // namespace qms
