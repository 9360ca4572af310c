// "/status.json" and the setup page at "/".
#include "server/media_server.hpp"
#include "server/json_text.hpp"
#include "server/setup_page.hpp"
#include "server/status.hpp"
#include "support/format.hpp"

namespace qms {

void MediaServer::handleStatusJSON(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    reply.headers.set("Content-Type", "application/json");
    reply.body = htmlSafeJson(statusJSON(buildStatus(*this)), 2) + "\n";
}

void MediaServer::handleStatusPage(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    auto page = renderSetupPage(buildStatus(*this));
    if (!page) {
        logf(qms::format("setup page render failed: {}", page.error().message()));
        return replyError(reply, 500, "setup page render failed");
    }
    reply.headers.set("Content-Type", "text/html; charset=utf-8");
    reply.body = std::move(*page);  // Content-Length is the body's length, also for HEAD
}

}  // namespace qms
