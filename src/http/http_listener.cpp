// The listener: one I/O loop per thread, an acceptor on the first dealing connections to the loops
// in turn, and a small pool for the replies that block (status pages).
#include "http/http_listener.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/accept_step.hpp"
#include "http/file_streamer.hpp"
#include "http/http_session.hpp"
#include "http/http_wire.hpp"
#include "http/open_files.hpp"
#include "support/format.hpp"
#include "support/clock.hpp"
#include "support/platform.hpp"
#include "support/system.hpp"

namespace qms {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr int kBlockingThreads = 2;  // status pages: enough to overlap, few enough to bound the work
// Connections accepted but not yet taken up by their loop. Past this the acceptor waits: a flood
// of connections must not hold descriptors beyond the limit in the loops' queues.
constexpr int kMostAwaitingStart = 16;
// Connections taken from the queue in one go before the first loop's other work gets a turn: a
// flood that is only turned away (its address has its share) never holds a turn count up.
constexpr int kAcceptBatch = 64;

// Runs the I/O loop on this thread until it is stopped. An exception that escapes a handler is
// logged and the loop goes on: one bad connection must not take the TVs' streams with it.
void runLoop(asio::io_context& io, const LogFn& logf) {
    // The log lines from this thread (a line per request) go out together once the handlers
    // queued before them have run: one write per turn of the loop, not one per request.
    LogBatch batch([&io, &batch] { asio::post(io, [&batch] { batch.flush(); }); });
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
    RecorderSource recorders;
    std::shared_ptr<AddressCounts> addresses;
    std::shared_ptr<RefusalLog> refusals;
    asio::steady_timer refusalTick{loops[0]->io};
    std::atomic<int> awaitingStart{0};
    bool acceptPaused = false;  // only on the first loop's thread

    Impl(const DeadlineSweep::Now& now, const ConnectionLimits& limits)
        : loops(makeLoops(now, limits.total)), acceptor(loops[0]->io),
          addresses(std::make_shared<AddressCounts>(limits.perAddress)) {}
    // The recorders' source may outlive the listener: it must not post to loops that are gone.
    ~Impl() {
        if (recorders.loopsStopped) recorders.loopsStopped();
    }

    void recordOn(RecorderSource source) {
        recorders = std::move(source);
        if (!recorders) return;
        for (auto& loop : loops) {
            loop->recorder = recorders.recorderFor([&io = loop->io](std::function<void()> job) { asio::post(io, std::move(job)); });
        }
    }

    // Each loop holds its share of the connections (together exactly the limit, and at least one
    // each); connections are dealt to the loops in turn, so the shares fill evenly.
    static std::vector<std::unique_ptr<Loop>> makeLoops(const DeadlineSweep::Now& now, std::size_t connections) {
        const unsigned count = ioThreads();
        std::vector<std::unique_ptr<Loop>> made;
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t share = connections / count + (i < connections % count ? 1 : 0);
            made.push_back(std::make_unique<Loop>(now, std::max<std::size_t>(1, share)));
        }
        return made;
    }

    // The acceptor runs on the first loop and deals connections to the loops in turn. It takes
    // what the kernel has queued already one after another, and waits only when nothing is: a
    // TV's connection is answered after every connection queued before it, and under Wine each
    // accept that waits costs a round of wake-ups through Wine's server, so 500 clients that
    // connect at once would hold a TV's request for seconds if each were waited for in turn.
    void accept() {
        if (!acceptor.is_open()) return;  // stopping
        for (int taken = 0;; ++taken) {
            if (taken == kAcceptBatch) {
                asio::post(loops[0]->io, [this] { accept(); });
                return;
            }
            if (awaitingStart.load(std::memory_order_acquire) >= kMostAwaitingStart) {
                acceptPaused = true;
                return;
            }
            Loop& loop = *loops[nextLoop];
            boost::system::error_code ec;
            tcp::socket socket = acceptor.accept(loop.io, ec);
            switch (acceptStepFor(ec)) {
            case AcceptStep::serve: admit(std::move(socket), loop); break;
            case AcceptStep::skipGone: break;
            case AcceptStep::waitForNext: return awaitConnection(loop);
            case AcceptStep::stop: return;
            case AcceptStep::backOff: return retryAccept(ec);
            }
        }
    }

    // Nothing is queued: wait for the next connection.
    void awaitConnection(Loop& loop) {
        acceptor.async_accept(loop.io, [this, &loop](boost::system::error_code ec, tcp::socket socket) {
            switch (acceptStepFor(ec)) {
            case AcceptStep::serve: admit(std::move(socket), loop); return accept();
            case AcceptStep::skipGone:
            case AcceptStep::waitForNext: return accept();
            case AcceptStep::stop: return;
            case AcceptStep::backOff: return retryAccept(ec);
            }
        });
    }

    // A connection accepted for `loop`: counted against its address and handed to the loop, or
    // turned away when its address has its share already.
    void admit(tcp::socket socket, Loop& loop) {
        backoff = {};
        nextLoop = (nextLoop + 1) % loops.size();
        boost::system::error_code ignored;
        const asio::ip::address peer = socket.remote_endpoint(ignored).address();
        AddressCounts::Count count = addresses->admit(peer);
        if (!count) {
            // This address has its share already: it waits for one of its own to close,
            // rather than take room from the TVs.
            loops[0]->traffic->connectionRefused();
            if (refusals) refusals->refused(peer, "", "", 503, loops[0]->deadlines.now());
            turnAway(std::move(socket));
            return;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        prepareStreamingSocket(socket);
        awaitingStart.fetch_add(1, std::memory_order_acq_rel);
        asio::post(loop.io, [this, socket = std::move(socket), &loop, context = context,
                             ticket = AddressTicket(addresses, peer, std::move(count))]() mutable {
            startSession(std::move(socket), loop, std::move(context), std::move(ticket));
            started();
        });
    }

    // A loop took up its new connection: the acceptor goes on if it was waiting for that.
    void started() {
        if (awaitingStart.fetch_sub(1, std::memory_order_acq_rel) != kMostAwaitingStart) return;
        asio::post(loops[0]->io, [this] {
            if (!acceptPaused) return;
            acceptPaused = false;
            accept();
        });
    }

    // The refusals' summary of a minute is written once that minute is over, even if no refusal
    // follows it.
    void tickRefusals() {
        if (!refusals) return;
        refusalTick.expires_after(std::chrono::seconds(1));
        refusalTick.async_wait([this](boost::system::error_code ec) {
            if (ec) return;
            refusals->flushIfDue(loops[0]->deadlines.now());
            tickRefusals();
        });
    }

    // Out of descriptors and the like: say so, wait a little, keep serving.
    void retryAccept(const boost::system::error_code& ec) {
        backoff = std::min<std::chrono::milliseconds>(backoff.count() ? backoff * 2 : std::chrono::milliseconds(5),
                                                      std::chrono::seconds(1));
        if (logf) logf(fmt::format("http: Accept error: {}; retrying in {}ms", ec.message(), backoff.count()));
        retry.expires_after(backoff);
        retry.async_wait([this](boost::system::error_code waitError) {
            if (!waitError) accept();
        });
    }
};

HttpListener::HttpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpListener::~HttpListener() = default;

Result<std::unique_ptr<HttpListener>> HttpListener::listen(std::string_view address, Handler handler, LogFn logf,
                                                          ListenOptions options) {
    sys::ignoreBrokenPipes();
    sys::raiseDescriptorLimit();
    if (!options.now) options.now = systemClock().now;
    if (!options.limits) options.limits = defaultConnectionLimits(sys::descriptorLimit());
    auto impl = std::make_unique<Impl>(options.now, *options.limits);
    impl->logf = logf;
    impl->recordOn(std::move(options.recorders));
    impl->refusals = options.refusals;
    if (options.traffic) {
        for (auto& loop : impl->loops) loop->traffic = options.traffic->addLoop();
    }
    if (!options.replyMemory) options.replyMemory = makeReplyMemoryBudget();
    if (!options.headerBytes) options.headerBytes = makeHeaderBudget();
    impl->context = std::make_shared<const SessionContext>(
        SessionContext{std::move(handler), std::move(logf), impl->blocking.get_executor(), options.headerTimeout,
                       std::move(options.replyMemory), std::move(options.headerBytes), *options.limits,
                       std::move(options.refusals)});
    auto fail = [&](std::string_view cause, std::error_code code = {}) -> Result<std::unique_ptr<HttpListener>> {
        return std::unexpected(Error(fmt::format("listen tcp {}: {}", address, cause), code));
    };
    auto parsed = parseListenAddress(address);
    if (!parsed) return fail(parsed.error().message());
    const std::string& host = parsed->host;
    boost::system::error_code ec;
    asio::ip::address ip;
    if (host.empty()) {
        ip = asio::ip::address_v6::any();
    } else {
        ip = asio::ip::make_address(host, ec);
        if (ec) {
            tcp::resolver resolver(impl->loops[0]->io);
            auto results = resolver.resolve(host, std::to_string(parsed->port), ec);
            if (ec || results.empty()) return fail(fmt::format("lookup {}: no such host", host), ec);
            ip = results.begin()->endpoint().address();
        }
    }
    const tcp::endpoint endpoint(ip, parsed->port);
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
    // The acceptor takes queued connections without waiting, and waits only when none is queued;
    // a connection its client dropped while queued is reported, not waited past (a blocking wait
    // for the next connection would stall this loop's connections).
    acceptor.non_blocking(true, ec);
    if (!ec) acceptor.set_option(asio::socket_base::enable_connection_aborted(true), ec);
    if (ec) return fail(fmt::format("listen: {}", systemMessage(ec)), ec);
    return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl)));
}

unsigned short HttpListener::port() const {
    boost::system::error_code ec;
    return impl_->acceptor.local_endpoint(ec).port();
}

Status HttpListener::run() {
    impl_->accept();
    impl_->tickRefusals();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl_->loops.size(); ++i) {
        threads.emplace_back([this, i] { runLoop(impl_->loops[i]->io, impl_->logf); });
    }
    runLoop(impl_->loops[0]->io, impl_->logf);
    for (auto& t : threads) t.join();
    if (impl_->refusals) impl_->refusals->flush();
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