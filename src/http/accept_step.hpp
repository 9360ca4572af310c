// What the acceptor does once an accept has returned, decided apart from the socket calls so that
// each platform's errors take the same course and the choice is tested natively.
#pragma once

#include <boost/system/error_code.hpp>

namespace qms {

enum class AcceptStep {
    serve,        // a connection was accepted: serve it, then take the next at once
    waitForNext,  // nothing is queued: wait for the next connection
    skipGone,     // the queued connection was reset or aborted by its client before it was taken:
                  // nothing to serve or log, take the next at once
    stop,         // the acceptor was closed: the server is stopping
    backOff,      // anything else (out of descriptors or memory): log it, wait a little, retry
};

// The step after an accept that returned `ec`. Thread-safe.
[[nodiscard]] AcceptStep acceptStepFor(const boost::system::error_code& ec);

}  // namespace qms
