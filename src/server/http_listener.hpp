// The HTTP/1.1 shell around a request handler: an Asio acceptor and one session per connection
// on a small fixed pool of threads. A session allows 10 s to receive a request's header (and 10 s
// for a body a GET carries) and 30 s for the client to close after a last reply; it sets none
// while it writes a reply or waits for the next request, so a TV that stops reading for minutes
// while it plays keeps its connection.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "server/http_types.hpp"
#include "support/error.hpp"
#include "support/logger.hpp"

namespace qms {

class ActivityBoard;

class HttpListener {
public:
    static constexpr std::chrono::seconds kReadHeaderTimeout{10};

    // Binds and listens on "host:port" (an IPv6 host in brackets; an empty host means every
    // address). Errors read "listen tcp <address>: <cause>". With `activity`, each loop records
    // the replies marked asksForFile there.
    [[nodiscard]] static Result<std::unique_ptr<HttpListener>> listen(std::string_view address, Handler handler,
                                                                      LogFn logf,
                                                                      std::shared_ptr<ActivityBoard> activity = nullptr);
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
