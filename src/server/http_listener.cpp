// Sessions: read the header under a 10 s deadline, hand the request to the handler (or its
// blocking part to a small pool), write the reply (a small file in the same write as the head,
// larger ones streamed), then wait for the next request without any deadline, holding only small
// buffers. Each I/O thread runs its own event loop with its own connections, so nothing on a
// request's path takes a lock another thread holds.
#include "server/http_listener.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "server/activity.hpp"
#include "server/deadline_sweep.hpp"
#include "server/file_streamer.hpp"
#include "server/http_date.hpp"
#include "server/open_files.hpp"
#include "server/request_parser.hpp"
#include "server/url_path.hpp"
#include "support/platform.hpp"
#include "support/format.hpp"
#include "support/per_second.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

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
constexpr std::chrono::milliseconds kDeadlineTick{250};  // how late a deadline may be noticed
constexpr std::uint64_t kInlineBody = 32 * 1024;  // bodies up to this size go out in the head's write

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

// Writes the status line and header into `head` (reused between requests, so a kept-alive
// connection does not allocate a head per reply). Plain appends: this runs once per request.
void serializeHead(std::string& head, const Reply& reply, bool keepAlive, std::uint64_t contentLength, unsigned version) {
    head.clear();
    const fmt::format_int status(reply.status);
    head.append("HTTP/1.1 ").append(status.data(), status.size()).append(" ");
    const auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
    head.append(reason.data(), reason.size()).append("\r\n");
    for (const HeaderField& f : reply.headers.fields()) head.append(f.name).append(": ").append(f.value).append("\r\n");
    const std::string& date = textOfThisSecond([](std::int64_t now) { return formatHttpDate(now); });
    head.append("Date: ").append(date).append("\r\n");
    if (reply.status != 304 && reply.status != 204 && reply.status >= 200) {
        const fmt::format_int length(contentLength);
        head.append("Content-Length: ").append(length.data(), length.size()).append("\r\n");
    }
    if (!keepAlive) head += "Connection: close\r\n";
    else if (version < 11) head += "Connection: keep-alive\r\n";
    head += "\r\n";
}

// The client went away or took too long: nothing to answer.
bool isDisconnect(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::operation_aborted;
}

// What every session shares: the handler, the log, the pool for replies that block, and the
// board whose clock stamps the TVs' activity (none: nothing is recorded).
struct SessionContext {
    Handler handler;
    LogFn logf;
    asio::thread_pool::executor_type blocking;
    std::shared_ptr<ActivityBoard> activity;
};

// One I/O thread's event loop and the deadlines of its connections. Members go in reverse order:
// the sweep, disarming every deadline, before the loop whose teardown ends the connections.
struct Loop {
    asio::io_context io{1};
    DeadlineSweep deadlines{io.get_executor(), kDeadlineTick};
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    std::shared_ptr<LoopActivity> activity;  // this loop's record of the TVs' requests, if kept
};

ClientAddress clientAddressOf(const tcp::socket& socket) {
    beast::error_code ec;
    const asio::ip::address address = socket.remote_endpoint(ec).address();
    if (ec) return {};
    if (address.is_v4()) return ClientAddress::fromV4(address.to_v4().to_uint());
    return ClientAddress::fromV6(address.to_v6().to_bytes());
}

class Session : public std::enable_shared_from_this<Session> {
public:
    // `socket` belongs to `loop`; every member function runs on that loop's thread.
    Session(tcp::socket socket, Loop& loop, std::shared_ptr<const SessionContext> context)
        : socket_(std::move(socket)), loop_(loop), context_(std::move(context)) {}

    // Normally a read completes, and disarms, before its session can go; this covers a handler
    // that threw mid-read. A sweep that is gone has disarmed every entry already.
    ~Session() {
        if (deadline_.armed()) loop_.deadlines.disarm(deadline_);
    }

    // A new connection gets the header deadline at once: a client that connects and says nothing
    // is cut like one that stops halfway through its header.
    void start() {
        if (loop_.activity) client_ = clientAddressOf(socket_);
        newRequest();
        arm(HttpListener::kReadHeaderTimeout);
        parseHeader();
    }

private:
    void arm(std::chrono::seconds after) { loop_.deadlines.arm(deadline_, after); }
    void disarm() { loop_.deadlines.disarm(deadline_); }

    void newRequest() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // The body's size is judged once the method is known: a POST is refused unread, whatever it says.
        parser_->body_limit(boost::none);
    }

    // Between requests a kept-alive connection may sit idle for as long as the client likes; the
    // header deadline starts with the next request's first bytes (at once, when they came with the
    // last request).
    void awaitNextRequest() {
        newRequest();
        if (buffer_.size() > 0) arm(HttpListener::kReadHeaderTimeout);
        parseHeader();
    }

    // Feeds what the buffer holds to the parser, and reads more until the header is complete.
    void parseHeader() {
        beast::error_code ec;
        while (buffer_.size() > 0 && !parser_->is_header_done()) {
            buffer_.consume(parser_->put(buffer_.data(), ec));
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec) break;
        }
        if (ec || parser_->is_header_done()) return onHeader(ec);
        const std::size_t room = std::clamp<std::size_t>(buffer_.capacity() - buffer_.size(), 512, 64 * 1024);
        socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code readError, std::size_t n) {
            self->buffer_.commit(n);
            if (readError) return self->onHeader(readError);
            if (!self->deadline_.armed()) self->arm(HttpListener::kReadHeaderTimeout);
            self->parseHeader();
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
        disarm();
        if (endedBy(ec)) return;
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
        arm(kReadBodyTimeout);
        http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code bodyError, std::size_t) {
            self->disarm();
            if (self->endedBy(bodyError)) return;
            self->dispatch();
        });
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
        counted_ = reply.asksForFile && loop_.activity;
        if (counted_) {
            loop_.activity->recordRequest(client_, std::string_view(request.path).substr(1), reply.status,
                                          context_->activity->now(), &clientSlot_);
        }
        send(std::move(reply), head);
    }

    // Work that blocks (folder listings, network probes) runs on the blocking pool; its reply comes
    // back to this connection's loop.
    void runDeferred(DeferredReply job, bool head) {
        asio::post(context_->blocking, [self = shared_from_this(), job = std::move(job), head] {
            sys::lowerThreadPriority();  // the TVs' streams come first
            auto back = [self](auto&& then) { asio::post(self->socket_.get_executor(), std::forward<decltype(then)>(then)); };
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
        // What a TV was sent of its files: error texts are not counted.
        bodyBytes_ = hasBody && reply_.status < 300 ? reply_.bodySize() : 0;
        if (hasBody && reply_.fileParts.empty()) head_ += reply_.body;
        if (hasBody && !reply_.fileParts.empty() && !appendSmallFile()) {
            streamer_.emplace(socket_, reply_.file);
            reply_.file.reset();
            return streamer_->sendLeading(head_, [self = shared_from_this()](boost::system::error_code ec) {
                if (ec) return self->cutOff();
                self->writePart(0);
            });
        }
        asio::async_write(socket_, asio::buffer(head_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->cutOff();
            self->afterReply();
        });
    }

    // A small file's one range goes into the head's buffer, so head and body leave in one write.
    // False when the body is to be streamed instead (several parts, a large one, a failed read).
    bool appendSmallFile() {
        if (reply_.fileParts.size() != 1 || !reply_.fileParts[0].text.empty()) return false;
        const BodyPart& part = reply_.fileParts[0];
        if (part.length > kInlineBody) return false;
        const std::size_t headSize = head_.size();
        const auto length = static_cast<std::size_t>(part.length);
        // No zero-filling: the read overwrites every byte it keeps. The size kept is the one asked
        // for, never the `n` handed in: g++ 12's library hands in the grown capacity, and keeping
        // that would send whatever the heap held after the body.
        const std::size_t wanted = headSize + length;
        head_.resize_and_overwrite(wanted, [wanted](char*, std::size_t) { return wanted; });
        auto read = reply_.file->readAt(part.offset, std::span<char>(head_.data() + headSize, length));
        if (!read || *read != length) {
            // The streamer reports the error (or the shortened file) as a streamed body would.
            head_.resize(headSize);
            return false;
        }
        return true;
    }

    // Part i: its text, then its file range.
    void writePart(std::size_t i) {
        if (i == reply_.fileParts.size()) return afterReply();
        const BodyPart& part = reply_.fileParts[i];
        auto sendRange = [self = shared_from_this(), i] {
            const BodyPart& p = self->reply_.fileParts[i];
            self->streamer_->send(p.offset, p.length, [self, i](boost::system::error_code ec) {
                if (ec) return self->cutOff();
                self->writePart(i + 1);
            });
        };
        if (part.text.empty()) return sendRange();
        asio::async_write(socket_, asio::buffer(part.text), [self = shared_from_this(), sendRange](beast::error_code ec, std::size_t) {
            if (ec) return self->cutOff();
            sendRange();
        });
    }

    void afterReply() {
        if (counted_) loop_.activity->recordBytes(client_, bodyBytes_, &clientSlot_);
        counted_ = false;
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
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        arm(kLingerLimit);
        drainUntilClosed();
    }

    void drainUntilClosed() {
        socket_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->drainUntilClosed();
        });
    }

    // A write failed mid-reply: the client went, or the connection broke.
    void cutOff() {
        if (counted_) loop_.activity->recordCutOff(client_, &clientSlot_);
        counted_ = false;
        close();
    }

    void close() {
        disarm();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    Loop& loop_;
    // On expiry the socket closes; the read it cuts short ends with operation_aborted and the
    // session closes.
    DeadlineSweep::Entry deadline_{[this] {
        beast::error_code ignored;
        socket_.close(ignored);
    }};
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    std::shared_ptr<const SessionContext> context_;
    Reply reply_;
    std::string head_;
    std::optional<FileStreamer> streamer_;
    std::array<char, 512> drain_{};
    bool keepAlive_ = false;
    unsigned version_ = 11;
    ClientAddress client_;
    ClientSlot clientSlot_;        // the client's record in the loop's activity, while it lasts
    bool counted_ = false;         // the reply under way answers a file request that is recorded
    std::uint64_t bodyBytes_ = 0;  // the body bytes of the reply under way
};

// Runs the I/O loop on this thread until it is stopped. An exception that escapes a handler is
// logged and the loop goes on: one bad connection must not take the TVs' streams with it.
void runLoop(asio::io_context& io, const LogFn& logf) {
    // The process log's lines from this thread (a line per request) go out together once the
    // handlers queued before them have run: one write per turn of the loop, not one per request.
    LogBatch batch(processLogger(), [&io, &batch] { asio::post(io, [&batch] { batch.flush(); }); });
    // Requests of the same turn that ask for the same file share one open of it.
    TurnFileCache files([&io, &files] { asio::post(io, [&files] { files.clear(); }); });
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            if (logf) logf(fmt::format("http: request failed ({}); serving goes on", e.what()));
        }
    }
}

unsigned ioThreads() { return std::max(2u, std::min(8u, std::thread::hardware_concurrency())); }

}  // namespace

struct HttpListener::Impl {
    std::vector<std::unique_ptr<Loop>> loops;
    tcp::acceptor acceptor;
    LogFn logf;
    // Declared after the loops so that it is joined first, while replies can still be posted.
    asio::thread_pool blocking{kBlockingThreads};
    std::shared_ptr<const SessionContext> context;
    std::chrono::milliseconds backoff{0};
    asio::steady_timer retry{loops[0]->io};
    std::size_t nextLoop = 0;

    Impl() : loops(makeLoops()), acceptor(loops[0]->io) {}
    // The board may outlive the listener: it must not post to loops that are gone.
    ~Impl() {
        if (context && context->activity) context->activity->removeLoops();
    }

    void recordActivityOn(const std::shared_ptr<ActivityBoard>& board) {
        if (!board) return;
        for (auto& loop : loops) {
            loop->activity = board->addLoop([&io = loop->io](std::function<void()> job) { asio::post(io, std::move(job)); });
        }
    }

    static std::vector<std::unique_ptr<Loop>> makeLoops() {
        std::vector<std::unique_ptr<Loop>> made;
        for (unsigned i = 0; i < ioThreads(); ++i) made.push_back(std::make_unique<Loop>());
        return made;
    }

    // The acceptor runs on the first loop and deals connections to the loops in turn.
    void accept() {
        Loop& loop = *loops[nextLoop];
        nextLoop = (nextLoop + 1) % loops.size();
        acceptor.async_accept(loop.io, [this, &loop](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) return retryAccept(ec);
            backoff = {};
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            prepareStreamingSocket(socket);
            asio::post(loop.io, [session = std::make_shared<Session>(std::move(socket), loop, context)] { session->start(); });
            accept();
        });
    }

    // Out of descriptors and the like: say so, wait a little, keep serving.
    void retryAccept(const beast::error_code& ec) {
        backoff = std::min<std::chrono::milliseconds>(backoff.count() ? backoff * 2 : std::chrono::milliseconds(5),
                                                      std::chrono::seconds(1));
        if (logf) logf(fmt::format("http: Accept error: {}; retrying in {}ms", ec.message(), backoff.count()));
        retry.expires_after(backoff);
        retry.async_wait([this](beast::error_code waitError) {
            if (!waitError) accept();
        });
    }
};

HttpListener::HttpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpListener::~HttpListener() = default;

Result<std::unique_ptr<HttpListener>> HttpListener::listen(std::string_view address, Handler handler, LogFn logf,
                                                          std::shared_ptr<ActivityBoard> activity) {
    sys::ignoreBrokenPipes();
    sys::raiseDescriptorLimit();
    auto impl = std::make_unique<Impl>();
    impl->logf = logf;
    impl->recordActivityOn(activity);
    impl->context = std::make_shared<const SessionContext>(
        SessionContext{std::move(handler), std::move(logf), impl->blocking.get_executor(), std::move(activity)});
    auto fail = [&](std::string_view cause, std::error_code code = {}) -> Result<std::unique_ptr<HttpListener>> {
        return std::unexpected(Error(fmt::format("listen tcp {}: {}", address, cause), code));
    };
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("missing port in address");
    std::string host(address.substr(0, colon));
    const std::string portText(address.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = parseDecimal(portText);
    if (!port || *port > 65535) return fail(fmt::format("address {}: invalid port", portText));
    boost::system::error_code ec;
    asio::ip::address ip;
    if (host.empty()) {
        ip = asio::ip::address_v6::any();
    } else {
        ip = asio::ip::make_address(host, ec);
        if (ec) {
            tcp::resolver resolver(impl->loops[0]->io);
            auto results = resolver.resolve(host, portText, ec);
            if (ec || results.empty()) return fail(fmt::format("lookup {}: no such host", host), ec);
            ip = results.begin()->endpoint().address();
        }
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(*port));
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
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl_->loops.size(); ++i) {
        threads.emplace_back([this, i] { runLoop(impl_->loops[i]->io, impl_->logf); });
    }
    runLoop(impl_->loops[0]->io, impl_->logf);
    for (auto& t : threads) t.join();
    return {};
}

void HttpListener::stop() {
    asio::post(impl_->loops[0]->io, [this] {
        boost::system::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    for (auto& loop : impl_->loops) loop->io.stop();
}

}  // namespace qms
