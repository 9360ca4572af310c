#include "http/accept_step.hpp"

#include <boost/asio/error.hpp>

namespace qms {

AcceptStep acceptStepFor(const boost::system::error_code& ec) {
    namespace error = boost::asio::error;
    if (!ec) return AcceptStep::serve;
    if (ec == error::operation_aborted) return AcceptStep::stop;
    if (ec == error::would_block || ec == error::try_again) return AcceptStep::waitForNext;
    // Linux reports a connection its client dropped while it was queued as ECONNABORTED (or EPROTO),
    // Windows as WSAECONNRESET: the next one in the queue is unaffected.
    if (ec == error::connection_aborted || ec == error::connection_reset ||
        ec == boost::system::errc::protocol_error) {
        return AcceptStep::skipGone;
    }
    return AcceptStep::backOff;
}

}  // namespace qms
