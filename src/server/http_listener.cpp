// Beast sessions: read the header under a 10 s deadline, hand the request to the handler, write
// the reply (streaming file ranges), then wait for the next request without any deadline.
#include "server/http_listener.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include "support/format.hpp"
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/file_streamer.hpp"
#include "server/http_date.hpp"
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

// The request target split into decoded path and raw query; nothing for a target that is not a
// path (or an absolute URL) or that holds a bad percent escape.
std::optional<Request> requestFromTarget(std::string_view target) {
    if (target.starts_with("http://") || target.starts_with("https://")) {
        const auto hostStart = target.find("//") + 2;
        const auto slash = target.find('/', hostStart);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    if (target.empty() || target[0] != '/') return std::nullopt;
    Request r;
    std::string_view path = target;
    if (auto q = target.find('?'); q != std::string_view::npos) {
        path = target.substr(0, q);
        r.rawQuery = std::string(target.substr(q + 1));
    }
    auto decoded = decodePath(path);
    if (!decoded) return std::nullopt;
    r.path = std::move(*decoded);
    return r;
}

std::string serializeHead(const Reply& reply, bool keepAlive, std::uint64_t contentLength, unsigned version) {
    std::string head = qms::format("HTTP/1.1 {} {}\r\n", reply.status,
                                   std::string_view(http::obsolete_reason(static_cast<http::status>(reply.status))));
    for (const HeaderField& f : reply.headers.fields()) head += f.name + ": " + f.value + "\r\n";
    head += "Date: " + formatHttpDate(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()) +
            "\r\n";
    if (reply.status != 304 && reply.status != 204 && reply.status >= 200) {
        head += qms::format("Content-Length: {}\r\n", contentLength);
    }
    if (!keepAlive) head += "Connection: close\r\n";
    else if (version < 11) head += "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<const Handler> handler)
        : stream_(std::move(socket)), handler_(std::move(handler)) {}

    void start() { readHeader(); }

private:
    void readHeader() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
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

    void onHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) return replyAndClose(431, "431 Request Header Fields Too Large");
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            return close();
        }
        if (ec) return replyAndClose(400, "400 Bad Request");
        stream_.expires_never();
        if (parser_->is_done()) return onRequest();
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code bodyError, std::size_t) {
            if (bodyError) return self->close();
            self->onRequest();
        });
    }

    void onRequest() {
        const auto& req = parser_->get();
        const unsigned version = req.version();
        keepAlive_ = req.keep_alive();
        version_ = version;
        if (version >= 11 && req.find(http::field::host) == req.end()) {
            return replyAndClose(400, "400 Bad Request: missing required Host header");
        }
        auto request = requestFromTarget(req.target());
        if (!request) return replyAndClose(400, "400 Bad Request");
        request->method = std::string(req.method_string());
        for (const auto& field : req) request->headers.add(field.name_string(), field.value());
        reply_ = (*handler_)(*request);
        // HEAD gets the headers of the GET, Content-Length included, and no body.
        reply_.suppressBody = request->method == "HEAD";
        writeReply();
    }

    void replyAndClose(unsigned status, std::string_view message) {
        keepAlive_ = false;
        reply_ = Reply{};
        replyError(reply_, status, message);
        writeReply();
    }

    void writeReply() {
        head_ = serializeHead(reply_, keepAlive_, reply_.bodySize(), version_);
        const bool hasBody = !reply_.suppressBody && reply_.status != 304 && reply_.status != 204;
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
        if (!keepAlive_) return closeAfterReply();
        awaitNextRequest();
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
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<const Handler> handler_;
    Reply reply_;
    std::string head_;
    std::optional<FileStreamer> streamer_;
    std::array<char, 512> drain_{};
    bool keepAlive_ = false;
    unsigned version_ = 11;
};

}  // namespace

struct HttpListener::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::shared_ptr<const Handler> handler;
    LogFn logf;
    std::chrono::milliseconds backoff{0};
    asio::steady_timer retry{io};

    void accept() {
        acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors and the like: say so, wait a little, keep serving.
                backoff = std::min<std::chrono::milliseconds>(backoff.count() ? backoff * 2 : std::chrono::milliseconds(5),
                                                              std::chrono::seconds(1));
                if (logf) logf(qms::format("http: Accept error: {}; retrying in {}ms", ec.message(), backoff.count()));
                retry.expires_after(backoff);
                retry.async_wait([this](beast::error_code waitError) {
                    if (!waitError) accept();
                });
                return;
            }
            backoff = {};
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), handler)->start();
            accept();
        });
    }
};

HttpListener::HttpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpListener::~HttpListener() = default;

Result<std::unique_ptr<HttpListener>> HttpListener::listen(std::string_view address, Handler handler, LogFn logf) {
    sys::ignoreBrokenPipes();
    auto impl = std::make_unique<Impl>();
    impl->handler = std::make_shared<const Handler>(std::move(handler));
    impl->logf = std::move(logf);
    auto fail = [&](std::string_view cause, std::error_code code = {}) -> Result<std::unique_ptr<HttpListener>> {
        return std::unexpected(Error(qms::format("listen tcp {}: {}", address, cause), code));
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
        return fail(qms::format("address {}: invalid port", portText));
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
            if (ec || results.empty()) return fail(qms::format("lookup {}: no such host", host), ec);
            ip = results.begin()->endpoint().address();
        }
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    auto& acceptor = impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return fail(qms::format("socket: {}", systemMessage(ec)), ec);
    if (host.empty() && ip.is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
    // On POSIX this lets a restarted server bind while old connections linger in TIME_WAIT; on
    // Windows the same option would let two servers share the port, so it stays off there.
    if constexpr (!kIsWindows) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return fail(qms::format("bind: {}", systemMessage(ec)), ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        return fail(qms::format("listen: {}", systemMessage(ec)), ec);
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
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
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
