// Routing and media file serving.
#include "server/media_server.hpp"

#include <filesystem>
#include "support/format.hpp"

#include "http/content_serving.hpp"
#include "status/content_types.hpp"
#include "http/http_listener.hpp"
#include "server/json_text.hpp"
#include "http/open_files.hpp"
#include "server/setup_page.hpp"
#include "http/url_path.hpp"
#include "support/file_refusal.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "support/version.hpp"

namespace qms {

namespace {

constexpr std::string_view kNotFound = "404 page not found";

// Whether an open that failed found a file there that it could not open (one this server may not
// read, a hard link, an input/output error, no descriptor or memory left), rather than no file.
bool isOpenFailureOfAFile(const std::error_code& failure) {
    return refusalOfOpen(failure) != FileRefusal::none || sys::isResourceExhaustion(failure) ||
           failure == std::errc::io_error;
}

void redirect(Reply& reply, const Request& request, const std::string& cleaned) {
    std::string location = escapePath(cleaned);
    if (!request.rawQuery.empty()) location += "?" + request.rawQuery;
    reply.status = 301;
    reply.headers.set("Location", location);
    if (isGetOrHead(request.method)) {
        reply.headers.set("Content-Type", "text/html; charset=utf-8");
    }
    if (request.method == "GET") reply.body = "<a href=\"" + escapeXML(location) + "\">Moved Permanently</a>.\n\n";
}

}  // namespace

bool getOrHead(Reply& reply, const Request& request) {
    if (isGetOrHead(request.method)) return true;
    reply.headers.set("Allow", "GET, HEAD");
    replyError(reply, 405, "method not allowed: this server is read-only");
    return false;
}

Handler MediaServer::routes() const {
    return [this](const Request& request) {
        Reply reply;
        const std::string cleaned = cleanUrlPath(request.path);
        if (cleaned != request.path) {
            redirect(reply, request, cleaned);
        } else if (request.path == "/health") {
            handleHealth(reply, request);
        } else if (request.path == "/status.json") {
            handleStatusJSON(reply, request);
            reply.kind = ReplyKind::page;
        } else if (request.path == "/metrics") {
            handleMetrics(reply, request);
            reply.kind = ReplyKind::metrics;
        } else {
            handleRoot(reply, request);
            reply.kind = request.path == "/" ? ReplyKind::page : reply.kind;
        }
        return reply;
    };
}

void MediaServer::handleRoot(Reply& reply, const Request& request) const {
    if (request.path == "/") return handleStatusPage(reply, request);
    handleFile(reply, request);
}

void MediaServer::handleFile(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    const std::string_view name = std::string_view(request.path).substr(1);
    reply.askedFile = name;
    if (name.empty()) return replyError(reply, 404, kNotFound);
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        return replyError(reply, 400, "subpaths are not served; address the file by its plain name");
    }
    // Held for the whole request: a file opened through it belongs to the folder that was checked.
    const std::shared_ptr<const HeldFolder> held = folder->current(dir, logf);
    if (!held) return replyError(reply, 404, kNotFound);
    auto opened = openServedFile(*held, name);
    if (!opened) {
        reply.fileOpenFailed = isOpenFailureOfAFile(opened.error().code());
        // Out of descriptors or memory says nothing about the file: ask the TV to come back.
        if (sys::isResourceExhaustion(opened.error().code())) {
            replyError(reply, 503, "503 Service Unavailable: the server is busy; try again shortly");
            reply.headers.set("Retry-After", "1");
            return;
        }
        return replyError(reply, 404, kNotFound);
    }
    const FileFacts& facts = opened->facts;
    if (!facts.regular) return replyError(reply, 404, kNotFound);

    const std::string type = contentTypeFor(name);
    reply.headers.set("Content-Type", type);
    reply.headers.set("Cache-Control", "public, max-age=3600");
    fmt::memory_buffer line;  // on the stack: a line per request, no allocation for it
    // The method and the name are the client's (and a file's name may be anything a file system
    // allows): escaped, so that neither can end the line or fake another.
    fmt::format_to(std::back_inserter(line), FMT_COMPILE("{} {} -> {} ({} bytes)"), LogText{request.method},
                   LogText{request.path}, type, facts.size);
    logf({line.data(), line.size()});
    serveContent(request, {opened->file, facts.size, facts.modifiedUnix}, reply, randomBoundary);
    reply.kind = ReplyKind::file;
}

void MediaServer::handleHealth(Reply& reply, const Request& request) const {
    if (!getOrHead(reply, request)) return;
    const std::string pinned = statusSources.pinnedAddress(stateDir);
    nlohmann::ordered_json body;
    body["dir"] = dir;
    if (!pinned.empty()) body["pinned"] = pinned;
    body["status"] = "ok";
    body["version"] = kVersion;
    reply.headers.set("Content-Type", "application/json");
    reply.body = htmlSafeJson(body, -1) + "\n";
}

std::string listenAddr(std::string_view bind, std::int64_t port) { return fmt::format("{}:{}", bind, port); }

Status runServer(MediaServer& server, std::string_view folder, std::string_view bind) {
    auto absolute = sys::absolutePath(folder);
    if (!absolute) return std::unexpected(absolute.error());
    if (auto isFolder = checkFolder(*absolute); !isFolder) {
        return std::unexpected(folderRefusal(*absolute, "a readable folder", isFolder.error()));
    }
    server.dir = std::move(*absolute);
    if (auto page = prepareSetupPage(); !page) return std::unexpected(page.error());
    const std::string address = listenAddr(bind, server.port);
    const LogFn& logf = server.logf;
    logf(fmt::format("Quorvela media server {} serving {} on http://{}", kVersion, server.dir, address));
    // Held from the start: the way to the folder is recorded as it is now, before any client asks,
    // so a link put on that way later is refused rather than taken for the way it always was.
    (void)server.folder->checkedNow(server.dir, logf);
    if (!server.refusals) server.refusals = std::make_shared<RefusalLog>(logf);
    auto listener = HttpListener::listen(address, server.routes(), logf,
                                         {.recorders = server.activity ? recordersOf(server.activity) : RecorderSource{},
                                          .replyMemory = server.replyMemory,
                                          .traffic = server.traffic,
                                          .refusals = server.refusals});
    if (!listener) return std::unexpected(listener.error());
    return (*listener)->run();
}

}  // namespace qms
