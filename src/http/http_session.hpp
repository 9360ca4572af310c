// One connection's HTTP/1.1 session and the I/O loop it lives on. Each I/O thread runs its own
// loop with its own connections, so a request never waits for another connection's work. What the
// loops share they touch briefly: the served folder through an atomic<shared_ptr> (which
// libstdc++ guards with a short spin lock), and under a mutex each the count of connections per
// client address (as a connection opens and closes), the refusal log (a 4xx or 503) and the
// memory budget of shared replies (a page).
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/connection_table.hpp"
#include "http/refusal_log.hpp"
#include "http/reply_memory_budget.hpp"
#include "http/deadline_sweep.hpp"
#include "http/header_budget.hpp"
#include "support/clock.hpp"
#include "http/http_types.hpp"
#include "http/request_recorder.hpp"
#include "http/traffic.hpp"
#include "support/logger.hpp"

namespace qms {

// What every session shares: the handler, the log, the pool for replies that block, the time a
// request's header may take, the budget of memory the replies under way hold, the budget of the
// headers still being received, and the limits on connections.
struct SessionContext {
    Handler handler;
    LogFn logf;
    boost::asio::thread_pool::executor_type blocking;
    std::chrono::milliseconds headerTimeout;
    std::shared_ptr<ReplyMemoryBudget> replyMemory;
    std::shared_ptr<HeaderBudget> headerBytes;
    ConnectionLimits limits;
    std::shared_ptr<RefusalLog> refusals;  // none: refusals are not logged
};

// One I/O thread's event loop, the deadlines of its connections and the table of them. Members go
// in reverse order: the table and the sweep, letting go of every connection, before the loop whose
// teardown ends the connections.
struct Loop {
    static constexpr std::chrono::milliseconds kDeadlineTick{250};  // how late a deadline may be noticed

    // Deadlines measured in `now`: the steady clock, or a test's. At most `connectionLimit`
    // connections at once.
    Loop(DeadlineSweep::Now now, std::size_t connectionLimit)
        : deadlines(io.get_executor(), kDeadlineTick, std::move(now)), connections(connectionLimit) {}

    // What closing connections read and drop, one buffer for all of the loop's: the bytes are
    // never looked at, so a flood of refused clients draining together costs no memory each.
    // Before the loop, so that it outlives every read the loop's teardown cancels.
    static constexpr std::size_t kDrainBytes = 16 * 1024;
    std::unique_ptr<char[]> drainBuffer = std::make_unique_for_overwrite<char[]>(kDrainBytes);

    boost::asio::io_context io{1};
    DeadlineSweep deadlines;
    ConnectionTable connections;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning =
        boost::asio::make_work_guard(io);
    RequestRecorder recorder;  // told of each answered request that names a file, if set
    std::shared_ptr<LoopTraffic> traffic = std::make_shared<LoopTraffic>();  // every reply and connection
};

// How long a client may take to read a whole in-memory body (a setup page, /status.json) of
// `bytes`: a minute, plus the time the body takes at 64 KiB/s. A browser takes a page at once; a
// client that trickles it must not hold its memory for minutes, since the pages of every client
// draw on one budget and a spent budget turns staff away.
[[nodiscard]] std::chrono::milliseconds sharedBodyTimeLimit(std::size_t bytes);

// Answers a connection the server has no room for with a 503 (best effort: whatever the socket
// takes at once) and closes it.
void turnAway(boost::asio::ip::tcp::socket socket);

// Starts serving a new connection, which belongs to `loop` and holds `ticket` against its address,
// once the loop has room for it (else it closes at once): read the header under its deadline, hand
// the request to the handler (or its blocking part to the pool), write the reply (a small file in
// the same write as the head, larger ones streamed), then wait for the next request up to the idle
// limit, holding only small buffers. Call on the loop's thread.
void startSession(boost::asio::ip::tcp::socket socket, Loop& loop, std::shared_ptr<const SessionContext> context,
                  AddressTicket ticket = {});

}  // namespace qms
