// Beast sessions: read the header under a 10 s deadline, hand the request to the handler (or its
// blocking part to a small pool), write the reply (streaming file ranges), then wait for the next
// request without any deadline, holding only small buffers.
#include "server/http_listener.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include "support/format.hpp"
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/file_streamer.hpp"
#include "server/http_date.hpp"
#include "server/request_parser.hpp"
#include "server/url_path.hpp"
#include "support/platform.hpp"
#include "support/system.hpp"

namespace qms {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::uint32_t kHeaderLimit = 1 << 20;  // as generous as common servers' defaults
constexpr std::uint64_t kBodyLimit = 1 << 20;    // nothing here takes a body; this only bounds reading one
constexpr std::chrono::seconds kLingerLimit{30};  // how long a closing connection waits for the client
constexpr std::chrono::seconds kReadBodyTimeout{10};  // a body trickled slower than this is cut off
constexpr std::size_t kIdleBufferLimit = 16 * 1024;  // more than this is given back between requests
constexpr int kBlockingThreads = 2;  // status pages: enough to overlap, few enough to bound the work

// Fills the request's decoded path and raw query from the target; false for a target that is not
// a path (or an absolute URL) or that holds a bad percent escape.
bool splitTarget(std::string_view target, Request& r) {
    if (target.starts_with("http://") || target.starts_with("https://")) {
        const auto hostStart = target.find("//") + 2;
        const auto slash = target.find('/', hostStart);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    if (target.empty() || target[0] != '/') return false;
    std::string_view path = target;
    if (auto q = target.find('?'); q != std::string_view::npos) {
        path = target.substr(0, q);
        r.rawQuery = std::string(target.substr(q + 1));
    }
    auto decoded = decodePath(path);
    if (!decoded) return false;
    r.path = std::move(*decoded);
    return true;
}

// The Date header's text changes once a second: each I/O thread formats it once a second.
const std::string& currentHttpDate() {
    thread_local std::int64_t second = -1;
    thread_local std::string text;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (now != second) {
        second = now;
        text = formatHttpDate(now);
    }
    return text;
}

// Writes the status line and header into `head` (reused between requests, so a kept-alive
// connection does not allocate a head per reply).
void serializeHead(std::string& head, const Reply& reply, bool keepAlive, std::uint64_t contentLength, unsigned version) {
    head.clear();
    auto out = std::back_inserter(head);
    fmt::format_to(out, "HTTP/1.1 {} {}\r\n", reply.status,
                   std::string_view(http::obsolete_reason(static_cast<http::status>(reply.status))));
    for (const HeaderField& f : reply.headers.fields()) fmt::format_to(out, "{}: {}\r\n", f.name, f.value);
    fmt::format_to(out, "Date: {}\r\n", currentHttpDate());
    if (reply.status != 304 && reply.status != 204 && reply.status >= 200) {
        fmt::format_to(out, "Content-Length: {}\r\n", contentLength);
    }
    if (!keepAlive) head += "Connection: close\r\n";
    else if (version < 11) head += "Connection: keep-alive\r\n";
    head += "\r\n";
}

// The client went away or took too long: nothing to answer.
bool isDisconnect(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
           ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::operation_aborted;
}

// What every session shares: the handler, the log, and the pool for replies that block.
struct SessionContext {
    Handler handler;
    LogFn logf;
    asio::thread_pool::executor_type blocking;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<const SessionContext> context)
        : stream_(std::move(socket)), context_(std::move(context)) {}

    void start() { readHeader(); }

private:
    void readHeader() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // The body's size is judged once the method is known: a POST is refused unread, whatever it says.
        parser_->body_limit(boost::none);
        stream_.expires_after(HttpListener::kReadHeaderTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    // Between requests a kept-alive connection may sit idle for as long as the client likes; the
    // header deadline starts once the next request begins to arrive.
    void awaitNextRequest() {
        if (buffer_.size() > 0) return readHeader();
        stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->close();
            self->readHeader();
        });
    }

    // A read that failed: the client left, or it gets the 4xx its request earned, and the
    // connection closes. False when the read succeeded.
    bool endedBy(const beast::error_code& ec) {
        if (!ec) return false;
        if (ec == http::error::header_limit) replyAndClose(431, "431 Request Header Fields Too Large");
        else if (ec == http::error::body_limit) replyAndClose(413, "413 Request Entity Too Large");
        else if (isDisconnect(ec)) close();
        else replyAndClose(400, "400 Bad Request");
        return true;
    }

    void onHeader(beast::error_code ec) {
        if (endedBy(ec)) return;
        stream_.expires_never();
        version_ = parser_->version();
        keepAlive_ = parser_->keep_alive();
        if (version_ >= 11 && !parser_->hasHost()) {
            return replyAndClose(400, "400 Bad Request: missing required Host header");
        }
        if (parser_->is_done()) return dispatch();
        const std::string& method = parser_->request().method;
        if (method != "GET" && method != "HEAD") {
            // A read-only server has no use for the body: answer (405) without reading it, and close.
            keepAlive_ = false;
            return dispatch();
        }
        // A GET that carries a body: read past it, bounded in size and time, so the connection can
        // carry the next request.
        if (parser_->content_length().value_or(0) > kBodyLimit) {
            endedBy(http::error::body_limit);
            return;
        }
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kReadBodyTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code bodyError, std::size_t) {
            self->onBody(bodyError);
        });
    }

    void onBody(beast::error_code ec) {
        if (endedBy(ec)) return;
        stream_.expires_never();
        dispatch();
    }

    void dispatch() {
        Request& request = parser_->request();
        if (!splitTarget(parser_->target(), request)) return replyAndClose(400, "400 Bad Request");
        const bool head = request.method == "HEAD";
        Reply reply;
        try {
            reply = context_->handler(request);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        if (reply.deferred) return runDeferred(std::move(reply.deferred), head);
        send(std::move(reply), head);
    }

    // Work that blocks (folder listings, network probes) runs on the blocking pool; its reply comes
    // back to this connection's strand.
    void runDeferred(DeferredReply job, bool head) {
        asio::post(context_->blocking, [self = shared_from_this(), job = std::move(job), head] {
            sys::lowerThreadPriority();  // the TVs' streams come first
            auto back = [self](auto&& then) { asio::post(self->stream_.get_executor(), std::forward<decltype(then)>(then)); };
            try {
                job([self, head, back](Reply reply) {
                    back([self, head, reply = std::move(reply)]() mutable { self->send(std::move(reply), head); });
                });
            } catch (const std::exception& e) {
                back([self, what = std::string(e.what())] { self->fail(what); });
            }
        });
    }

    // The last line of defence: whatever went wrong stays with this one connection.
    void fail(std::string_view what) {
        if (context_->logf) context_->logf(fmt::format("http: request failed ({}); closing that connection", what));
        close();
    }

    void send(Reply reply, bool head) {
        parser_.reset();  // the request's fields are no longer needed
        reply_ = std::move(reply);
        // HEAD gets the headers of the GET, Content-Length included, and no body.
        reply_.suppressBody = head;
        writeReply();
    }

    void replyAndClose(unsigned status, std::string_view message) {
        keepAlive_ = false;
        parser_.reset();
        reply_ = Reply{};
        replyError(reply_, status, message);
        writeReply();
    }

    void writeReply() {
        serializeHead(head_, reply_, keepAlive_, reply_.bodySize(), version_);
        const bool hasBody =
            !reply_.suppressBody && reply_.status != 304 && reply_.status != 204 && reply_.bodySize() > 0;
        if (hasBody && reply_.fileParts.empty()) head_ += reply_.body;
        if (hasBody && !reply_.fileParts.empty()) {
            streamer_.emplace(stream_.socket(), reply_.file);
            reply_.file.reset();
            return streamer_->sendLeading(head_, [self = shared_from_this()](boost::system::error_code ec) {
                if (ec) return self->close();
                self->writePart(0);
            });
        }
        asio::async_write(stream_, asio::buffer(head_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->afterReply();
        });
    }

    // Part i: its text, then its file range.
    void writePart(std::size_t i) {
        if (i == reply_.fileParts.size()) return afterReply();
        const BodyPart& part = reply_.fileParts[i];
        auto sendRange = [self = shared_from_this(), i] {
            const BodyPart& p = self->reply_.fileParts[i];
            self->streamer_->send(p.offset, p.length, [self, i](boost::system::error_code ec) {
                if (ec) return self->close();
                self->writePart(i + 1);
            });
        };
        if (part.text.empty()) return sendRange();
        asio::async_write(stream_, asio::buffer(part.text), [self = shared_from_this(), sendRange](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            sendRange();
        });
    }

    void afterReply() {
        streamer_.reset();
        reply_ = Reply{};
        releaseIdleMemory();
        if (!keepAlive_) return closeAfterReply();
        awaitNextRequest();
    }

    // An idle connection keeps only small buffers, whatever its last request was like.
    void releaseIdleMemory() {
        if (head_.capacity() > kIdleBufferLimit) std::string().swap(head_);
        if (buffer_.capacity() > kIdleBufferLimit) buffer_.shrink_to_fit();
    }

    // Sends FIN, then lets the client read the rest and close first. A socket closed at once
    // while its reply is still queued becomes an orphan, and under memory pressure (many paused
    // TVs filling their buffers) the kernel resets orphans, cutting the reply short.
    void closeAfterReply() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLingerLimit);
        drainUntilClosed();
    }

    void drainUntilClosed() {
        stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->drainUntilClosed();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    std::shared_ptr<const SessionContext> context_;
    Reply reply_;
    std::string head_;
    std::optional<FileStreamer> streamer_;
    std::array<char, 512> drain_{};
    bool keepAlive_ = false;
    unsigned version_ = 11;
};

// Runs the I/O loop on this thread until it is stopped. An exception that escapes a handler is
// logged and the loop goes on: one bad connection must not take the TVs' streams with it.
void runLoop(asio::io_context& io, const LogFn& logf) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            if (logf) logf(fmt::format("http: request failed ({}); serving goes on", e.what()));
        }
    }
}

}  // namespace

struct HttpListener::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    LogFn logf;
    // Declared after the io_context so that it is joined first, while replies can still be posted.
    asio::thread_pool blocking{kBlockingThreads};
    std::shared_ptr<const SessionContext> context;
    std::chrono::milliseconds backoff{0};
    asio::steady_timer retry{io};

    void accept() {
        acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors and the like: say so, wait a little, keep serving.
                backoff = std::min<std::chrono::milliseconds>(backoff.count() ? backoff * 2 : std::chrono::milliseconds(5),
                                                              std::chrono::seconds(1));
                if (logf) logf(fmt::format("http: Accept error: {}; retrying in {}ms", ec.message(), backoff.count()));
                retry.expires_after(backoff);
                retry.async_wait([this](beast::error_code waitError) {
                    if (!waitError) accept();
                });
                return;
            }
            backoff = {};
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            prepareStreamingSocket(socket);
            std::make_shared<Session>(std::move(socket), context)->start();
            accept();
        });
    }
};

HttpListener::HttpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpListener::~HttpListener() = default;

Result<std::unique_ptr<HttpListener>> HttpListener::listen(std::string_view address, Handler handler, LogFn logf) {
    sys::ignoreBrokenPipes();
    sys::raiseDescriptorLimit();
    auto impl = std::make_unique<Impl>();
    impl->logf = logf;
    impl->context = std::make_shared<const SessionContext>(SessionContext{std::move(handler), std::move(logf), impl->blocking.get_executor()});
    auto fail = [&](std::string_view cause, std::error_code code = {}) -> Result<std::unique_ptr<HttpListener>> {
        return std::unexpected(Error(fmt::format("listen tcp {}: {}", address, cause), code));
    };
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("missing port in address");
    std::string host(address.substr(0, colon));
    const std::string portText(address.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned long port = 0;
    try {
        std::size_t used = 0;
        port = std::stoul(portText, &used);
        if (used != portText.size() || port > 65535) throw std::out_of_range("port");
    } catch (const std::exception&) {
        return fail(fmt::format("address {}: invalid port", portText));
    }
    boost::system::error_code ec;
    asio::ip::address ip;
    if (host.empty()) {
        ip = asio::ip::address_v6::any();
    } else {
        ip = asio::ip::make_address(host, ec);
        if (ec) {
            tcp::resolver resolver(impl->io);
            auto results = resolver.resolve(host, portText, ec);
            if (ec || results.empty()) return fail(fmt::format("lookup {}: no such host", host), ec);
            ip = results.begin()->endpoint().address();
        }
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    auto& acceptor = impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return fail(fmt::format("socket: {}", systemMessage(ec)), ec);
    if (host.empty() && ip.is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
    // On POSIX this lets a restarted server bind while old connections linger in TIME_WAIT; on
    // Windows the same option would let two servers share the port, so it stays off there.
    if constexpr (!kIsWindows) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return fail(fmt::format("bind: {}", systemMessage(ec)), ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        return fail(fmt::format("listen: {}", systemMessage(ec)), ec);
    }
    return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl)));
}

unsigned short HttpListener::port() const {
    boost::system::error_code ec;
    return impl_->acceptor.local_endpoint(ec).port();
}

Status HttpListener::run() {
    impl_->accept();
    const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([this] { runLoop(impl_->io, impl_->logf); });
    runLoop(impl_->io, impl_->logf);
    for (auto& t : pool) t.join();
    return {};
}

void HttpListener::stop() {
    asio::post(impl_->io, [this] {
        boost::system::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    impl_->io.stop();
}

}  // namespace qms
