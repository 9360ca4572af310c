// The header's buffer: parsed as it fills, grown in steps the header budget grants.
#include "http/header_reader.hpp"

#include <algorithm>

#include <boost/beast/http/error.hpp>

namespace qms {

namespace http = boost::beast::http;

namespace {
// A header is read into a buffer that starts small and doubles while the header budget allows,
// reading at least this much at a time and at most that.
constexpr std::size_t kHeaderBufferStart = 4 * 1024;
constexpr std::size_t kHeaderReadMinimum = 512;
constexpr std::size_t kHeaderReadLimit = 64 * 1024;
}  // namespace

HeaderReader::HeaderReader(std::shared_ptr<HeaderBudget> budget) : hold_(std::move(budget)) {}

// Whatever the buffer holds meanwhile (a header, a chunk's size line, a trailer) draws on the
// header budget.
HeaderReader::Step HeaderReader::parse(RequestParser& parser, bool wholeRequest) {
    const auto done = [&] { return wholeRequest ? parser.is_done() : parser.is_header_done(); };
    boost::beast::error_code ec;
    while (buffer_.size() > 0 && !done()) {
        const std::size_t used = parser.put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == http::error::need_more || (!ec && used == 0)) {
            ec = {};
            break;
        }
        if (ec) break;
    }
    if (ec || done()) return {.finished = true, .error = ec};
    return {.room = room()};
}

// What the buffer has free, or else what a buffer twice the size (up to what the longest header
// and one read need) leaves, when the server's header budget allows it. 0 when it does not.
std::size_t HeaderReader::room() {
    const std::size_t size = buffer_.size(), capacity = buffer_.capacity();
    if (capacity - size >= kHeaderReadMinimum) return std::min(capacity - size, kHeaderReadLimit);
    const std::size_t grown =
        std::min<std::size_t>(std::max<std::size_t>(2 * capacity, kHeaderBufferStart), kHeaderLimit + kHeaderReadLimit);
    if (grown <= size || !hold_.reserve(grown)) return 0;
    // The buffer grows to at most what was granted, however it chooses to grow.
    buffer_.max_size(grown);
    return std::min(grown - size, kHeaderReadLimit);
}

boost::asio::mutable_buffer HeaderReader::prepare(std::size_t room) {
    const auto space = buffer_.prepare(room);
    hold_.settle(buffer_.capacity());
    return space;
}

void HeaderReader::release() {
    if (buffer_.capacity() > hold_.freeBytes()) buffer_.shrink_to_fit();
    buffer_.max_size(kHeaderLimit + kHeaderReadLimit);
    hold_.settle(buffer_.capacity());
}

void HeaderReader::drop() {
    buffer_.clear();
    release();
}

void HeaderReader::releaseIdle() {
    if (buffer_.capacity() > kIdleBufferLimit) buffer_.shrink_to_fit();
    hold_.settle(buffer_.capacity());
}

}  // namespace qms
