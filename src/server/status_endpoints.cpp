// "/status.json", "/metrics" and the setup page at "/".
#include "server/media_server.hpp"
#include "server/json_text.hpp"
#include "server/metrics.hpp"
#include "server/setup_page.hpp"
#include "server/status_json.hpp"
#include "status/status.hpp"
#include "support/format.hpp"
#include "support/log_text.hpp"
#include "support/system.hpp"

namespace qms {

namespace {

using Render = std::function<Result<std::string>(const StatusInfo&)>;
using BodySlot = std::optional<Result<std::shared_ptr<const std::string>>> StatusBuild::*;

// A body the budget has no room for: pages that nobody reads already hold it.
Error noRoom() { return Error("no room for the reply", std::make_error_code(std::errc::not_enough_memory)); }

// The build's body in `slot`, rendered the first time a request of this build asks for it.
const Result<std::shared_ptr<const std::string>>& bodyOf(const MediaServer& server, StatusBuild& build, BodySlot slot,
                                                         const Render& render) {
    auto& body = build.*slot;
    if (!body) {
        auto text = render(build.status);
        if (!text) {
            body = std::unexpected(text.error());
        } else if (auto held = heldBody(server.replyMemory, std::move(*text))) {
            body = std::move(held);
        } else {
            body = std::unexpected(noRoom());
        }
    }
    return *body;
}

// Builds the status off the I/O threads (it lists the folder and probes the network), sharing a
// build that is already under way and the body rendered from it, then answers with that body.
void deferWithStatus(const MediaServer& server, Reply& reply, BodySlot slot, std::string_view contentType,
                     std::string_view what, Render render, NetworkLook look = NetworkLook::probe) {
    reply.deferred = [&server, slot, contentType, what, render = std::move(render), look](Respond respond) {
        // Called at once on this thread when this request runs the build, or later from the thread
        // of a build already under way, when it joined that one.
        auto answer = [&server, slot, contentType, what, render, respond](const Result<std::shared_ptr<StatusBuild>>& build) {
            Reply out;
            if (!build) {
                server.logf(fmt::format("setup page: {}", LogText{build.error().message()}));
                replyError(out, 500, "500 Internal Server Error");
                return respond(std::move(out));
            }
            const auto& body = bodyOf(server, **build, slot, render);
            if (body) server.recentBodies->keep(what, *body);
            const SharedText shared =
                body ? *body
                     : body.error().code() == std::errc::not_enough_memory ? server.recentBodies->held(what) : nullptr;
            if (shared) {
                out.headers.set("Content-Type", contentType);
                out.body = shared;  // Content-Length is the body's length, also for HEAD
            } else if (body.error().code() == std::errc::not_enough_memory) {
                replyError(out, 503, "503 Service Unavailable: the server is busy; try again shortly");
                out.headers.set("Retry-After", "5");
            } else {
                server.logf(fmt::format("{} render failed: {}", what, LogText{body.error().message()}));
                replyError(out, 500, fmt::format("{} render failed", what));
            }
            respond(std::move(out));
        };
        auto& runs = look == NetworkLook::probe ? server.statusRuns : server.metricsRuns;
        const bool ran = runs->join(
            [&server, look] {
                return std::make_shared<StatusBuild>(
                    StatusBuild{buildStatus(server.statusInputs(), server.statusSources, look), {}, {}, {}});
            },
            answer);
        // A large folder's listing and pages are big and rare: give their memory back.
        if (ran) sys::releaseFreeMemory();
    };
}

}  // namespace

void RecentBodies::keep(std::string_view view, const std::shared_ptr<const std::string>& body) {
    const std::lock_guard lock(mutex_);
    auto found = bodies_.find(view);
    if (found == bodies_.end()) bodies_.emplace(std::string(view), body);
    else found->second = body;
}

std::shared_ptr<const std::string> RecentBodies::held(std::string_view view) const {
    const std::lock_guard lock(mutex_);
    const auto found = bodies_.find(view);
    return found == bodies_.end() ? nullptr : found->second.lock();
}

void MediaServer::handleStatusJSON(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    deferWithStatus(*this, reply, &StatusBuild::json, "application/json", "status.json",
                    [](const StatusInfo& status) -> Result<std::string> { return htmlSafeJson(statusJSON(status), 2) + "\n"; });
}

// The counts are read as the body is made: a scrape that joined a build shares its body, as a page
// view does. A scrape never probes the network: it reports the last checks.
void MediaServer::handleMetrics(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    deferWithStatus(
        *this, reply, &StatusBuild::metrics, kMetricsContentType, "metrics",
        [traffic = traffic](const StatusInfo& status) -> Result<std::string> {
            return renderMetrics(status, traffic ? traffic->totals() : TrafficTotals{}, readProcessStats());
        },
        NetworkLook::lastCheck);
}

void MediaServer::handleStatusPage(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    deferWithStatus(*this, reply, &StatusBuild::page, "text/html; charset=utf-8", "setup page", renderSetupPage);
}

}  // namespace qms
