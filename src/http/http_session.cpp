// The session: the header under a deadline, the handler, the reply, the next request.
#include "http/http_session.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include "http/file_streamer.hpp"
#include "http/header_reader.hpp"
#include "http/http_wire.hpp"
#include "http/open_files.hpp"
#include "http/request_parser.hpp"
#include "support/format.hpp"
#include "support/system.hpp"

namespace qms {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;    // nothing here takes a body; this only bounds reading one
constexpr std::chrono::seconds kLingerLimit{30};  // how long a closing connection waits for the client
constexpr std::size_t kDrainLimit = 256 * 1024;   // and at most in all
constexpr std::chrono::seconds kReadBodyTimeout{10};  // a body trickled slower than this is cut off
constexpr std::uint64_t kInlineBody = 32 * 1024;  // bodies up to this size go out in the head's write
// A shared in-memory body leaves in slices, each of which the client must take within the stall
// limit: a page is read at once by any browser, and one that nobody reads must not hold its
// memory for good. Small enough that a phone reading at 13 KiB/s finishes one within the grace
// after which a new page may take the room of a page that is not being read.
constexpr std::size_t kBodySlice = 64 * 1024;
constexpr std::chrono::seconds kWriteStallLimit{30};

// The client went away or took too long: nothing to answer.
bool isDisconnect(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::operation_aborted;
}

// The peer's address, read once when the connection starts; the unspecified address if it is gone.
asio::ip::address peerOf(const tcp::socket& socket) {
    beast::error_code ec;
    const asio::ip::address address = socket.remote_endpoint(ec).address();
    return ec ? asio::ip::address() : address;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    // `socket` belongs to `loop`; every member function runs on that loop's thread.
    Session(tcp::socket socket, Loop& loop, std::shared_ptr<const SessionContext> context, AddressTicket ticket)
        : socket_(std::move(socket)), loop_(loop), context_(std::move(context)), reader_(context_->headerBytes),
          ticket_(std::move(ticket)), traffic_(loop.traffic) {
        traffic_->connectionOpened();
    }

    // Normally a read completes, and disarms, before its session can go; this covers a handler
    // that threw mid-read. A sweep or table that is gone has let go of every entry already.
    ~Session() {
        if (deadline_.armed()) loop_.deadlines.disarm(deadline_);
        if (place_.listed()) (void)loop_.connections.remove(place_);
        countClosed();
    }

    // A new connection gets the header deadline at once: a client that connects and says nothing
    // is cut like one that stops halfway through its header.
    void start() {
        peer_ = peerOf(socket_);
        if (loop_.recorder) recorded_ = loop_.recorder(peer_);
        place_.countedWith(ticket_.count());
        loop_.connections.add(place_, ConnectionState::reading);
        newRequest();
        arm(context_->headerTimeout);
        readRequest();
    }

private:
    void arm(DeadlineSweep::Clock::duration after) { loop_.deadlines.arm(deadline_, after); }
    void disarm() { loop_.deadlines.disarm(deadline_); }

    void newRequest() {
        method_ = MethodKind::other;  // until a header says otherwise
        kind_ = ReplyKind::other;
        headerAt_ = {};
        parser_.emplace();
        parser_->header_limit(HeaderReader::kHeaderLimit);
        // The body's size is judged once the method is known: a POST is refused unread, whatever it says.
        parser_->body_limit(boost::none);
    }

    // Between requests a kept-alive connection waits up to the idle limit, its place among the
    // first to go when the server needs room; the header deadline starts with the next request's
    // first bytes (at once, when they came with the last request).
    void awaitNextRequest() {
        newRequest();
        if (reader_.holdsBytes()) startReading();
        else becomeIdle();
        readRequest();
    }

    void becomeIdle() {
        loop_.connections.move(place_, ConnectionState::idle);
        arm(context_->limits.idle);
    }

    void startReading() {
        loop_.connections.move(place_, ConnectionState::reading);
        arm(context_->headerTimeout);
    }

    // Reads until the header is in (or, while a GET's body is read past, the whole request), each
    // read as large as the header budget allows; a request the budget has no more room for is
    // refused.
    void readRequest() {
        const HeaderReader::Step step = reader_.parse(*parser_, readingBody_);
        if (step.finished) return onRead(step.error);
        if (step.room == 0) {
            if (readingBody_) return replyAndClose(413, "413 Request Entity Too Large");
            return replyAndClose(431, "431 Request Header Fields Too Large");
        }
        socket_.async_read_some(reader_.prepare(step.room), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->reader_.commit(n);
            if (ec) return self->onRead(ec);
            if (self->place_.state() == ConnectionState::idle) self->startReading();
            self->readRequest();
        });
    }

    void onRead(beast::error_code ec) { readingBody_ ? onBody(ec) : onHeader(ec); }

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
        headerAt_ = loop_.deadlines.now();
        disarm();
        reader_.release();
        if (endedBy(ec)) return;
        method_ = methodKindOf(parser_->request().method);
        version_ = parser_->version();
        keepAlive_ = parser_->keep_alive();
        if (version_ >= 11 && !parser_->hasHost()) {
            return replyAndClose(400, "400 Bad Request: missing required Host header");
        }
        if (parser_->is_done()) return dispatch();
        const std::string& method = parser_->request().method;
        if (!isGetOrHead(method)) {
            // A read-only server has no use for the body: answer (405) without reading it, and close.
            keepAlive_ = false;
            return dispatch();
        }
        // A GET that carries a body: read past it, bounded in size and time and its framing held
        // under the header budget, so the connection can carry the next request.
        if (parser_->content_length().value_or(0) > kBodyLimit) {
            endedBy(http::error::body_limit);
            return;
        }
        parser_->body_limit(kBodyLimit);
        parser_->eager(true);
        readingBody_ = true;
        arm(kReadBodyTimeout);
        readRequest();
    }

    void onBody(beast::error_code ec) {
        readingBody_ = false;
        disarm();
        reader_.release();
        if (endedBy(ec)) return;
        dispatch();
    }

    void dispatch() {
        loop_.connections.move(place_, ConnectionState::busy);
        Request& request = parser_->request();
        if (!splitTarget(parser_->target(), request)) return replyAndClose(400, "400 Bad Request");
        const bool head = request.method == "HEAD";
        Reply reply;
        try {
            reply = context_->handler(request);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        kind_ = reply.kind;
        if (reply.fileOpenFailed) traffic_->fileOpenFailed();
        if (reply.deferred) return runDeferred(std::move(reply.deferred), head);
        counted_ = !reply.askedFile.empty() && recorded_;
        if (counted_) recorded_.answered(reply.askedFile, reply.status);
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

    // A reply of 400 or more goes to the refusal log with what the request said: the path as the
    // handler saw it, or the target as sent when the request got no further.
    void reportRefusal(unsigned status) {
        if (status < 400 || !context_->refusals) return;
        std::string_view method, target;
        if (parser_) {
            const Request& request = parser_->request();
            method = request.method;
            target = request.path.empty() ? std::string_view(parser_->target()) : std::string_view(request.path);
        }
        context_->refusals->refused(peer_, method, target, status, loop_.deadlines.now());
    }

    void send(Reply reply, bool head) {
        reportRefusal(reply.status);
        parser_.reset();  // the request's fields are no longer needed
        reply_ = std::move(reply);
        // HEAD gets the headers of the GET, Content-Length included, and no body.
        reply_.suppressBody = head;
        writeReply();
    }

    void replyAndClose(unsigned status, std::string_view message) {
        loop_.connections.move(place_, ConnectionState::busy);
        kind_ = ReplyKind::other;
        if (headerAt_ == DeadlineSweep::Clock::time_point{}) headerAt_ = loop_.deadlines.now();  // refused mid-header
        keepAlive_ = false;
        reportRefusal(status);
        parser_.reset();
        reader_.drop();  // nothing more is read from this client but what closing drains
        reply_ = Reply{};
        replyError(reply_, status, message);
        writeReply();
    }

    // The head, then the body by the writer for its form: text in the head's write, shared text
    // slice by slice from where it lies, a file inline when small or else streamed part by part.
    // Each writer ends in onWrite.
    void writeReply() {
        serializeHead(head_, reply_, keepAlive_, reply_.bodySize(), version_);
        const bool hasBody =
            !reply_.suppressBody && reply_.status != 304 && reply_.status != 204 && reply_.bodySize() > 0;
        traffic_->replied(method_, reply_.status);
        traffic_->answeredIn(reply_.status >= 400 ? ReplyKind::other : kind_, loop_.deadlines.now() - headerAt_);
        bodyOut_ = hasBody ? reply_.bodySize() : 0;
        // What a TV was sent of its files: error texts are not counted.
        bodyBytes_ = reply_.status < 300 ? bodyOut_ : 0;
        sharedSent_ = 0;
        if (!hasBody) return writeText({});
        struct Writer {
            Session& session;
            void operator()(const std::string& text) const { session.writeText(text); }
            void operator()(const SharedText&) const { session.writeShared(0); }
            void operator()(FileBody& file) const { session.writeFile(file); }
        };
        std::visit(Writer{*this}, reply_.body);
    }

    // Text made for this reply: the head and the text in one write.
    void writeText(std::string_view text) {
        head_ += text;
        asio::async_write(socket_, asio::buffer(head_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->onWrite(ec);
        });
    }

    // The reply has left, or a write failed midway: the client went, or the connection broke.
    void onWrite(beast::error_code ec) {
        if (ec) return cutOff();
        afterReply();
    }

    // The head with the body's first slice, then slice by slice from the shared bytes themselves,
    // each under the stall limit and all of them within the body's time limit.
    void writeShared(std::size_t from) {
        const std::string& body = *std::get<SharedText>(reply_.body);
        if (from == body.size()) return onWrite({});
        const auto now = loop_.deadlines.now();
        if (from == 0) bodyDue_ = now + sharedBodyTimeLimit(body.size());
        if (now >= bodyDue_) return cutOff();
        const std::size_t length = std::min(kBodySlice, body.size() - from);
        const std::array<asio::const_buffer, 2> slice{
            asio::buffer(from == 0 ? std::string_view(head_) : std::string_view()),
            asio::buffer(body.data() + from, length)};
        arm(std::min<DeadlineSweep::Clock::duration>(kWriteStallLimit, bodyDue_ - now));
        pendingRead_.emplace(*context_->replyMemory, [weak = weak_from_this(), executor = socket_.get_executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->abandonUnreadBody();
            });
        });
        asio::async_write(socket_, slice, [self = shared_from_this(), from, length](beast::error_code ec, std::size_t) {
            self->pendingRead_.reset();
            self->disarm();
            if (ec) return self->onWrite(ec);
            self->sharedSent_ = from + length;
            self->writeShared(from + length);
        });
    }

    // A new page needs the room this one holds, and this client has taken none of it for a while:
    // the write under way fails, and the connection is cut off there.
    void abandonUnreadBody() {
        if (!pendingRead_) return;
        beast::error_code ignored;
        // Cancelled first: Wine leaves an overlapped send pending on a socket that is only closed.
        socket_.cancel(ignored);
        socket_.close(ignored);
    }

    // Parts of a file: a small file's one range in the head's write, else the head and then each
    // part (its text, then its range) streamed from the file.
    void writeFile(FileBody& file) {
        if (appendSmallFile(file)) return writeText({});
        streamer_.emplace(socket_, std::move(file.file), *context_->replyMemory);
        streamer_->sendLeading(head_, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec) return self->onWrite(ec);
            self->writeFilePart(0);
        });
    }

    // A small file's one range goes into the head's buffer, so head and body leave in one write.
    // False when the body is to be streamed instead (several parts, a large one, a failed read).
    bool appendSmallFile(const FileBody& file) {
        if (file.parts.size() != 1 || !file.parts[0].text.empty()) return false;
        const BodyPart& part = file.parts[0];
        if (part.length > kInlineBody) return false;
        const std::size_t headSize = head_.size();
        const auto length = static_cast<std::size_t>(part.length);
        // No zero-filling: the read overwrites every byte it keeps. The size kept is the one asked
        // for, never the `n` handed in: g++ 12's library hands in the grown capacity, and keeping
        // that would send whatever the heap held after the body.
        const std::size_t wanted = headSize + length;
        head_.resize_and_overwrite(wanted, [wanted](char*, std::size_t) { return wanted; });
        auto read = readServedFile(*file.file, part.offset, std::span<char>(head_.data() + headSize, length));
        if (!read || *read != length) {
            // The streamer reports the error (or the shortened file) as a streamed body would.
            head_.resize(headSize);
            return false;
        }
        return true;
    }

    // Part i: its text, then its file range.
    void writeFilePart(std::size_t i) {
        const std::vector<BodyPart>& parts = std::get<FileBody>(reply_.body).parts;
        if (i == parts.size()) return onWrite({});
        const BodyPart& part = parts[i];
        auto sendRange = [self = shared_from_this(), i] {
            const BodyPart& p = std::get<FileBody>(self->reply_.body).parts[i];
            self->streamer_->send(p.offset, p.length, [self, i](boost::system::error_code ec) {
                if (ec) return self->onWrite(ec);
                self->writeFilePart(i + 1);
            });
        };
        if (part.text.empty()) return sendRange();
        asio::async_write(socket_, asio::buffer(part.text), [self = shared_from_this(), sendRange](beast::error_code ec, std::size_t) {
            if (ec) return self->onWrite(ec);
            sendRange();
        });
    }

    void afterReply() {
        traffic_->sentBody(bodyOut_);
        if (counted_) recorded_.sent(bodyBytes_);
        counted_ = false;
        streamer_.reset();
        reply_ = Reply{};
        releaseIdleMemory();
        if (!keepAlive_) return closeAfterReply();
        awaitNextRequest();
    }

    // An idle connection keeps only small buffers, whatever its last request was like.
    void releaseIdleMemory() {
        if (head_.capacity() > HeaderReader::kIdleBufferLimit) std::string().swap(head_);
        reader_.releaseIdle();
    }

    // Sends FIN, then lets the client read the rest and close first. A socket closed at once
    // while its reply is still queued becomes an orphan, and under memory pressure (many paused
    // TVs filling their buffers) the kernel resets orphans, cutting the reply short.
    void closeAfterReply() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        loop_.connections.move(place_, ConnectionState::closing);
        arm(kLingerLimit);
        drainUntilClosed();
    }

    // Reads and drops what the client still sends until it closes, up to kDrainLimit: a client
    // refused midway may still be sending a large header, and hundreds of them must not cost the
    // server all they send. Past the limit the connection closes at once; the answer went first.
    void drainUntilClosed() {
        socket_.async_read_some(asio::buffer(loop_.drainBuffer.get(), Loop::kDrainBytes), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ >= kDrainLimit) return self->close();
            self->drainUntilClosed();
        });
    }

    // A write failed mid-reply.
    void cutOff() {
        // What left before the cut: a file's bytes the socket took, or a shared body's slices.
        traffic_->sentBody(streamer_ ? streamer_->sent() : sharedSent_);
        traffic_->replyCutOff();
        if (counted_) recorded_.cutOff();
        counted_ = false;
        close();
    }

    // Idempotent: an eviction closes the connection, and the read it cuts short ends here again.
    void close() {
        disarm();
        if (place_.listed() && loop_.connections.remove(place_)) sys::releaseFreeMemory();
        ticket_.release();
        countClosed();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    // Once, when the socket closes (or the session goes without closing it): a connection closed
    // to make room is no longer open, though its handlers have yet to run.
    void countClosed() {
        if (closedCounted_) return;
        closedCounted_ = true;
        traffic_->connectionClosed();
    }

    // The loop needs room: this connection (idle, closing or still sending its header) goes.
    void evict() {
        traffic_->connectionEvicted();
        // Cancelled first: a download being answered may have a send under way, which Wine leaves
        // pending on a socket that is only closed.
        beast::error_code ignored;
        socket_.cancel(ignored);
        close();
    }

    tcp::socket socket_;
    Loop& loop_;
    // On expiry the socket closes; the read it cuts short ends with operation_aborted and the
    // session closes.
    DeadlineSweep::Entry deadline_{[this] {
        if (place_.state() == ConnectionState::idle) traffic_->idleClosed();
        beast::error_code ignored;
        socket_.close(ignored);
    }};
    ConnectionTable::Entry place_{[this] { evict(); }};  // this connection among the loop's
    std::optional<RequestParser> parser_;
    std::shared_ptr<const SessionContext> context_;
    HeaderReader reader_;  // the header's bytes as they come, under the server's header budget
    AddressTicket ticket_;   // this connection's count against its source address
    asio::ip::address peer_;  // read once, when the connection starts
    bool readingBody_ = false;  // past the header, reading a GET's body
    bool closedCounted_ = false;
    Reply reply_;
    std::string head_;
    std::optional<FileStreamer> streamer_;
    std::size_t drained_ = 0;
    bool keepAlive_ = false;
    unsigned version_ = 11;
    ConnectionRecorder recorded_;  // this connection with the loop's recorder
    std::shared_ptr<LoopTraffic> traffic_;  // the loop's counts, kept while any handler holds the session
    MethodKind method_ = MethodKind::other;  // of the request being answered
    ReplyKind kind_ = ReplyKind::other;      // likewise, as its handler said
    DeadlineSweep::Clock::time_point headerAt_{};  // when its header was in; the reply's time runs from here
    std::uint64_t bodyOut_ = 0;     // the body bytes the reply under way sends when it leaves whole
    std::uint64_t sharedSent_ = 0;  // of a shared body, the slices that left
    bool counted_ = false;         // the reply under way answers a file request that is recorded
    std::uint64_t bodyBytes_ = 0;  // the body bytes of the reply under way
    DeadlineSweep::Clock::time_point bodyDue_{};  // when a shared body must have left
    std::optional<ReplyMemoryBudget::PendingRead> pendingRead_;  // a slice of a shared body on its way
};

}  // namespace

std::chrono::milliseconds sharedBodyTimeLimit(std::size_t bytes) {
    constexpr std::uint64_t kFloorBytesPerSecond = 64 * 1024;
    return std::chrono::minutes(1) + std::chrono::milliseconds(bytes * 1000 / kFloorBytesPerSecond);
}

void turnAway(tcp::socket socket) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "X-Content-Type-Options: nosniff\r\nRetry-After: 1\r\nConnection: close\r\nContent-Length: 63\r\n\r\n"
        "503 Service Unavailable: the server is busy; try again shortly\n";
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(kBusy), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

void startSession(tcp::socket socket, Loop& loop, std::shared_ptr<const SessionContext> context, AddressTicket ticket) {
    if (!loop.connections.makeRoom()) {
        // Every connection of this loop is being answered: the newcomer goes, they stay.
        loop.traffic->connectionRefused();
        if (context->refusals) context->refusals->refused(peerOf(socket), "", "", 503, loop.deadlines.now());
        turnAway(std::move(socket));
        return;
    }
    std::make_shared<Session>(std::move(socket), loop, std::move(context), std::move(ticket))->start();
}

}  // namespace qms
