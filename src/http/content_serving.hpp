// Serving an open file's content as mature HTTP servers do (RFC 9110): Last-Modified at one-second
// precision, byte ranges (one range: 206 with Content-Range; several: multipart/byteranges),
// 416 for unsatisfiable ranges, and the conditional headers in their standard order. No ETag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/http_types.hpp"

namespace qms {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The outcome of reading a Range header against a size.
struct RangeParse {
    enum class Kind { ok, invalid, noOverlap };
    Kind kind = Kind::ok;
    std::vector<ByteRange> ranges;  // empty with ok: no Range header, serve it all
};

// "bytes=a-b, c-, -n". Ranges starting at or past the end are dropped; if that drops all of them
// the result is noOverlap. A suffix of zero bytes, or any suffix of an empty file, cannot be
// satisfied either. Malformed text is invalid.
[[nodiscard]] RangeParse parseRange(std::string_view header, std::uint64_t size);

// More ranges than this in one request get the whole file instead.
inline constexpr std::size_t kMaxRanges = 200;

struct ContentSource {
    std::shared_ptr<ServedFile> file;
    std::uint64_t size = 0;
    std::int64_t modifiedUnix = 0;
};

// Fills `reply` (whose Content-Type is already set) for `request`: status, validators, range
// headers and the body parts to stream. `boundary` makes the multipart separator.
void serveContent(const Request& request, const ContentSource& source, Reply& reply,
                  const std::function<std::string()>& boundary);

// 60 random hexadecimal digits (randomToken), as a multipart boundary. Thread-safe; takes no lock.
[[nodiscard]] std::string randomBoundary();

}  // namespace qms
