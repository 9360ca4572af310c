// The media server: its settings record, the router, the file handler and the health endpoint,
// and runServer, which checks the folder and then serves for as long as the process runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "http/http_types.hpp"
#include "http/refusal_log.hpp"
#include "http/reply_memory_budget.hpp"
#include "http/traffic.hpp"
#include "status/activity_board.hpp"
#include "status/served_folder.hpp"
#include "status/status.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/logger.hpp"
#include "support/shared_run.hpp"

namespace qms {

// One status build and the bodies made from it. Every request that joined the build shares them:
// each is rendered once, on first use, and its bytes are never copied per connection. The
// callbacks of one build run one after another on one thread, so the fields need no lock.
struct StatusBuild {
    StatusInfo status;
    std::optional<Result<std::shared_ptr<const std::string>>> page, json, metrics;
};

// The running server's settings, set before it serves and then only read, by every request at
// once; what they point to (status builds, the folder held, probe reports, the TVs' activity)
// changes, and each is safe from any thread.

// The body each status view rendered last, for as long as a reply still holds it: a view that
// finds no room for a body of its own is answered with that one, which costs no memory more, so
// that clients reading pages slowly cannot keep staff's view at 503. Thread-safe.
class RecentBodies {
public:
    void keep(std::string_view view, const std::shared_ptr<const std::string>& body);
    // The last body of `view` while anyone holds it; none otherwise.
    [[nodiscard]] std::shared_ptr<const std::string> held(std::string_view view) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::weak_ptr<const std::string>, std::less<>> bodies_;  // one per view
};

struct MediaServer {
    std::string dir;       // absolute and clean
    std::string stateDir;  // where the pinned-address record lives
    std::int64_t port = 0;
    std::string logDir;    // shown to staff; empty when not logging to a file
    LogFn logf;
    // Status builds under way: concurrent page and /status.json requests share one.
    std::shared_ptr<SharedRun<std::shared_ptr<StatusBuild>>> statusRuns =
        std::make_shared<SharedRun<std::shared_ptr<StatusBuild>>>();
    // Scrapes' builds under way, apart from the pages': they read the last network checks and
    // never wait for a page's probes.
    std::shared_ptr<SharedRun<std::shared_ptr<StatusBuild>>> metricsRuns =
        std::make_shared<SharedRun<std::shared_ptr<StatusBuild>>>();
    // What the replies under way may hold in memory: pages and JSON bodies draw on it, and so do
    // the Windows file streams of the listener that serves these routes.
    std::shared_ptr<ReplyMemoryBudget> replyMemory = makeReplyMemoryBudget();
    std::shared_ptr<RecentBodies> recentBodies = std::make_shared<RecentBodies>();
    // What the TVs asked for since the start; none when not kept (the listener records into it).
    std::shared_ptr<ActivityBoard> activity;
    // What the listener answered since the start: it counts into these, "/metrics" reads them.
    std::shared_ptr<TrafficCounters> traffic = std::make_shared<TrafficCounters>();
    // Where the listener logs the requests and connections it refuses; runServer makes one on the
    // log function when none is given.
    std::shared_ptr<RefusalLog> refusals;
    // The folder `dir` names, held open: files are opened and listed only through it.
    std::shared_ptr<ServedFolder> folder = std::make_shared<ServedFolder>(systemClock().now);
    // What the media probe found for each file of the folder, kept between page views.
    std::shared_ptr<MediaProbeCache> mediaProbes = std::make_shared<MediaProbeCache>();
    // The last address and firewall checks (the watcher's, the firewall refresher's, the pages'),
    // which /metrics reports.
    std::shared_ptr<NetworkChecks> networkChecks = std::make_shared<NetworkChecks>(systemWallClock());
    // Where the status pages learn the addresses, the firewall and the address health; unless
    // the caller hands in this machine's, nothing is learnt from the network.
    StatusSources statusSources = offlineStatusSources();
    // Why the log is not in the usual log folder (a link or another account's folder there), for
    // the page and /status.json; empty when it is.
    std::string logProblem;

    // What a status build reads of these settings.
    [[nodiscard]] StatusInputs statusInputs() const {
        return {dir, stateDir, port, logDir, logf, folder, mediaProbes, activity, logProblem, networkChecks};
    }

    // The request handler: "/health", "/status.json", "/metrics", and every other path to
    // handleRoot. Paths not in canonical form are first redirected (301) to their cleaned form.
    [[nodiscard]] Handler routes() const;

    void handleRoot(Reply& reply, const Request& request) const;
    void handleFile(Reply& reply, const Request& request) const;
    void handleHealth(Reply& reply, const Request& request) const;
    void handleStatusJSON(Reply& reply, const Request& request) const;
    void handleStatusPage(Reply& reply, const Request& request) const;
    void handleMetrics(Reply& reply, const Request& request) const;
};

// The status of this server, learnt through `sources`.
[[nodiscard]] inline StatusInfo buildStatus(const MediaServer& server, const StatusSources& sources) {
    return buildStatus(server.statusInputs(), sources);
}

// True for GET and HEAD exactly; otherwise answers 405 with Allow "GET, HEAD" and gives false.
bool getOrHead(Reply& reply, const Request& request);

// Makes `folder` absolute, checks it is a readable folder and sets it as server.dir, logs the
// start line through server.logf and serves `server` on bind:server.port, recording the TVs'
// activity on its board. The caller fills in the rest of the record and keeps it for the whole
// call: the handlers read it. Returns an error when serving cannot start (the folder, the page's
// template, the address); once it serves, a failed accept is logged and retried, and since nothing
// here stops the listener, it does not return.
[[nodiscard]] Status runServer(MediaServer& server, std::string_view folder, std::string_view bind);

// "host:port", with an IPv6 host as given (in brackets).
[[nodiscard]] std::string listenAddr(std::string_view bind, std::int64_t port);

}  // namespace qms
