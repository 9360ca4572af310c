// "/status.json" and the setup page: not served by this build yet.
#include "server/media_server.hpp"

namespace qms {

void MediaServer::handleStatusJSON(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    replyError(reply, 404, "404 page not found");
}

void MediaServer::handleStatusPage(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    replyError(reply, 404, "404 page not found");
}

}  // namespace qms
