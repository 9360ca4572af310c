// HTTP dates: the IMF-fixdate form for Last-Modified and Date, and the three forms a client may send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qms {

// "Mon, 02 Jan 2006 15:04:05 GMT" for seconds since 1970 (UTC).
[[nodiscard]] std::string formatHttpDate(std::int64_t unixSeconds);

// formatHttpDate's text, remembered per thread for the last time asked: a loop serving the same
// few files formats each modification time once rather than once a request. The view is valid on
// this thread until its next call.
[[nodiscard]] std::string_view httpDateOf(std::int64_t unixSeconds);

// Accepts IMF-fixdate, RFC 850 ("Monday, 02-Jan-06 15:04:05 GMT") and asctime
// ("Mon Jan  2 15:04:05 2006"); gives seconds since 1970 or nothing.
[[nodiscard]] std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace qms
