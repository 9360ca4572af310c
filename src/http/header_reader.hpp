// One connection's request header (and a GET's small body, read past) on its way in: the buffer
// it is read into and what that buffer holds of the server's header budget. The buffer starts
// small and grows only while the budget allows, so hundreds of connections that never finish their
// headers cannot make the server hold hundreds of MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http/header_budget.hpp"
#include "http/request_parser.hpp"

namespace qms {

class HeaderReader {
public:
    // The longest header a request may send: as generous as common servers' defaults.
    static constexpr std::uint32_t kHeaderLimit = 1 << 20;
    // More than this is given back between requests.
    static constexpr std::size_t kIdleBufferLimit = 16 * 1024;

    explicit HeaderReader(std::shared_ptr<HeaderBudget> budget);

    // What the bytes read so far came to.
    struct Step {
        bool finished = false;            // the parser is done, or failed with `error`
        boost::beast::error_code error;
        std::size_t room = 0;             // not finished: what the next read may take; 0 when the
                                          // budget allows no more (the request is refused)
    };

    // Feeds what the buffer holds to `parser` until its header is done (with `wholeRequest`, the
    // whole request), and says how much more to read if it is not.
    [[nodiscard]] Step parse(RequestParser& parser, bool wholeRequest);
    // Room for the next read, of Step::room bytes, held against the budget; then commit what came.
    [[nodiscard]] boost::asio::mutable_buffer prepare(std::size_t room);
    void commit(std::size_t bytes) { buffer_.commit(bytes); }

    // Bytes of the next request that came along with the last one.
    [[nodiscard]] bool holdsBytes() const { return buffer_.size() > 0; }

    // Once a header has been read (or refused), the buffer keeps only what came after it: the
    // next request's bytes, if the client sent it along.
    void release();
    // Nothing more is to be parsed (the request is refused): drops what the buffer holds.
    void drop();
    // Between requests a connection keeps only a small buffer, whatever its last header was like.
    void releaseIdle();

private:
    [[nodiscard]] std::size_t room();

    boost::beast::flat_buffer buffer_;
    HeaderHold hold_;  // what buffer_ holds of the server's header budget
};

}  // namespace qms
