// One connection's HTTP/1.1 session and the I/O loop it lives on. Each I/O thread runs its own
// loop with its own connections, so nothing on a request's path takes a lock another thread holds.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/activity.hpp"
#include "server/chunk_budget.hpp"
#include "server/deadline_sweep.hpp"
#include "support/clock.hpp"
#include "server/http_types.hpp"
#include "support/logger.hpp"

namespace qms {

// What every session shares: the handler, the log, the pool for replies that block, the time a
// request's header may take, the board whose clock stamps the TVs' activity (none: nothing is
// recorded), and the budget of memory the replies under way hold.
struct SessionContext {
    Handler handler;
    LogFn logf;
    boost::asio::thread_pool::executor_type blocking;
    std::chrono::milliseconds headerTimeout;
    std::shared_ptr<ActivityBoard> activity;
    std::shared_ptr<ChunkBudget> pendingWrites;
};

// One I/O thread's event loop and the deadlines of its connections. Members go in reverse order:
// the sweep, disarming every deadline, before the loop whose teardown ends the connections.
struct Loop {
    static constexpr std::chrono::milliseconds kDeadlineTick{250};  // how late a deadline may be noticed

    boost::asio::io_context io{1};
    DeadlineSweep deadlines{io.get_executor(), kDeadlineTick, systemClock().now};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning =
        boost::asio::make_work_guard(io);
    std::shared_ptr<LoopActivity> activity;  // this loop's record of the TVs' requests, if kept
};

// Starts serving a new connection, which belongs to `loop`: read the header under its deadline,
// hand the request to the handler (or its blocking part to the pool), write the reply (a small
// file in the same write as the head, larger ones streamed), then wait for the next request
// without any deadline, holding only small buffers. Call on the loop's thread.
void startSession(boost::asio::ip::tcp::socket socket, Loop& loop, std::shared_ptr<const SessionContext> context);

}  // namespace qms
