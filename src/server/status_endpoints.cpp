// "/status.json" and the setup page at "/".
#include "server/media_server.hpp"
#include "server/json_text.hpp"
#include "server/setup_page.hpp"
#include "server/status.hpp"
#include "support/format.hpp"
#include "support/system.hpp"

namespace qms {

namespace {

// Builds the status off the I/O threads (it lists the folder and probes the network), sharing a
// build that is already under way, then lets `render` make the reply from it.
void deferWithStatus(const MediaServer& server, Reply& reply, std::function<void(Reply&, const StatusInfo&)> render) {
    reply.deferred = [&server, render = std::move(render)](Respond respond) {
        auto answer = [&server, render, respond](const Result<StatusInfo>& status) {
            Reply out;
            if (status) {
                render(out, *status);
            } else {
                server.logf(fmt::format("setup page: {}", status.error().message()));
                replyError(out, 500, "500 Internal Server Error");
            }
            respond(std::move(out));
        };
        const bool ran = server.statusRuns->join([&server] { return buildStatus(server, server.statusSources); }, answer);
        // A large folder's listing and pages are big and rare: give their memory back.
        if (ran) sys::releaseFreeMemory();
    };
}

}  // namespace

void MediaServer::handleStatusJSON(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    deferWithStatus(*this, reply, [](Reply& answer, const StatusInfo& status) {
        answer.headers.set("Content-Type", "application/json");
        answer.body = htmlSafeJson(statusJSON(status), 2) + "\n";
    });
}

void MediaServer::handleStatusPage(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    deferWithStatus(*this, reply, [this](Reply& answer, const StatusInfo& status) {
        auto page = renderSetupPage(status);
        if (!page) {
            logf(fmt::format("setup page render failed: {}", page.error().message()));
            return replyError(answer, 500, "setup page render failed");
        }
        answer.headers.set("Content-Type", "text/html; charset=utf-8");
        answer.body = std::move(*page);  // Content-Length is the body's length, also for HEAD
    });
}

}  // namespace qms
