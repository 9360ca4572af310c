// The HTTP/1.1 shell around a request handler: an Asio acceptor and one session per connection
// (http_session) on a small fixed pool of threads. A session allows 10 s to receive a request's
// header (and 10 s for a body a GET carries), 30 s for each slice of a page or other in-memory
// reply to leave and a minute plus 64 KiB/s for the whole of it, 30 s for the client to close
// after a last reply, and 75 s idle between requests; it sets none while it streams a file, so a
// TV that stops reading for minutes while it plays keeps its connection. The connections live
// under the limits of connection_table: a full server closes idle ones to make room, never a
// download.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "http/connection_table.hpp"
#include "http/refusal_log.hpp"
#include "http/reply_memory_budget.hpp"
#include "http/deadline_sweep.hpp"
#include "http/header_budget.hpp"
#include "http/http_types.hpp"
#include "http/request_recorder.hpp"
#include "http/traffic.hpp"
#include "support/error.hpp"
#include "support/logger.hpp"

namespace qms {

// How long a request's header may take to arrive, unless the listener is told otherwise.
inline constexpr std::chrono::seconds kReadHeaderTimeout{10};

struct ListenOptions {
    std::chrono::milliseconds headerTimeout = kReadHeaderTimeout;
    // When set, each loop tells a recorder of its own about the replies that name an askedFile.
    RecorderSource recorders;
    // What the replies under way may hold in memory; the handler's pages draw on the same one.
    // None: the listener makes its own.
    std::shared_ptr<ReplyMemoryBudget> replyMemory;
    // What the headers still being received may hold in memory, all connections together. None:
    // the listener makes its own.
    std::shared_ptr<HeaderBudget> headerBytes;
    // Where each loop counts its replies and connections. None: nobody reads them.
    std::shared_ptr<TrafficCounters> traffic;
    // Where refused requests and connections are logged, in a bounded summary. None: not logged.
    std::shared_ptr<RefusalLog> refusals;
    // The time the connections' deadlines are measured in. None: the steady clock.
    DeadlineSweep::Now now;
    // How many connections, how many from one address, how long idle. None: the defaults for the
    // descriptors this process may open.
    std::optional<ConnectionLimits> limits;
};

class HttpListener {
public:

    // Binds and listens on "host:port" (an IPv6 host in brackets; an empty host means every
    // address; a host name is looked up). Errors read "listen tcp <address>: <cause>".
    [[nodiscard]] static Result<std::unique_ptr<HttpListener>> listen(std::string_view address, Handler handler,
                                                                      LogFn logf, ListenOptions options = {});
    ~HttpListener();

    // The bound port (useful when listening on port 0).
    [[nodiscard]] unsigned short port() const;

    // Serves on the calling thread and the pool until stop(), and then returns success: a failed
    // accept (out of descriptors, say) is logged and retried, never an end to serving.
    [[nodiscard]] Status run();
    // Thread-safe.
    void stop();

private:
    struct Impl;
    explicit HttpListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qms
