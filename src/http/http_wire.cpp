// Target splitting, reply heads and listen addresses.
#include "http/http_wire.hpp"

#include <boost/beast/http/status.hpp>

#include "http/http_date.hpp"
#include "http/url_path.hpp"
#include "support/format.hpp"
#include "support/per_second.hpp"
#include "support/text.hpp"

namespace qms {

namespace http = boost::beast::http;

bool splitTarget(std::string_view target, Request& r) {
    if (target.starts_with("http://") || target.starts_with("https://")) {
        const auto hostStart = target.find("//") + 2;
        const auto slash = target.find('/', hostStart);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    if (target.empty() || target[0] != '/') return false;
    std::string_view path = target;
    if (auto q = target.find('?'); q != std::string_view::npos) {
        path = target.substr(0, q);
        r.rawQuery = std::string(target.substr(q + 1));
    }
    auto decoded = decodePath(path);
    if (!decoded) return false;
    r.path = std::move(*decoded);
    return true;
}


// Plain appends: this runs once per request.
void serializeHead(std::string& head, const Reply& reply, bool keepAlive, std::uint64_t contentLength, unsigned version) {
    head.clear();
    const fmt::format_int status(reply.status);
    head.append("HTTP/1.1 ").append(status.data(), status.size()).append(" ");
    const auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
    head.append(reason.data(), reason.size()).append("\r\n");
    for (const HeaderField& f : reply.headers.fields()) head.append(f.name).append(": ").append(f.value).append("\r\n");
    const std::string_view date = textOfThisSecond([](std::int64_t now) { return formatHttpDate(now); });
    head.append("Date: ").append(date).append("\r\n");
    if (reply.status != 304 && reply.status != 204 && reply.status >= 200) {
        const fmt::format_int length(contentLength);
        head.append("Content-Length: ").append(length.data(), length.size()).append("\r\n");
    }
    if (!keepAlive) head += "Connection: close\r\n";
    else if (version < 11) head += "Connection: keep-alive\r\n";
    head += "\r\n";
}


Result<ListenAddress> parseListenAddress(std::string_view address) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(Error("missing port in address"));
    std::string host(address.substr(0, colon));
    const std::string_view portText = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = parseDecimal(portText);
    if (!port || *port > 65535) return std::unexpected(Error(fmt::format("address {}: invalid port", portText)));
    return ListenAddress{std::move(host), static_cast<unsigned short>(*port)};
}

}  // namespace qms
