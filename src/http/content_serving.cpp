// Preconditions, ranges and multipart bodies over an open file.
#include "http/content_serving.hpp"

#include "http/http_date.hpp"
#include "support/format.hpp"
#include "support/random_token.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

enum class Cond { none, yes, no };

std::string_view trimHttp(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// An entity tag ("..." or W/"...") at the start of `s`; gives the tag and the rest, or empty.
std::pair<std::string_view, std::string_view> scanETag(std::string_view s) {
    s = trimHttp(s);
    std::size_t start = s.starts_with("W/") ? 2 : 0;
    if (s.size() - start < 2 || s[start] != '"') return {};
    for (std::size_t i = start + 1; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
        if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
    }
    return {};
}

// Walks an If-Match or If-None-Match list. This server sends no ETag, so no listed tag ever
// matches: all that can decide is a "*" met before the list ends or turns malformed.
bool listMatchesAny(std::string_view list) {
    for (;;) {
        list = trimHttp(list);
        if (list.empty()) return false;
        if (list[0] == ',') {
            list.remove_prefix(1);
            continue;
        }
        if (list[0] == '*') return true;
        auto [tag, rest] = scanETag(list);
        if (tag.empty()) return false;
        list = rest;
    }
}

Cond checkIfMatch(const Request& r) {
    const std::string* header = r.headers.find("If-Match");
    if (header == nullptr || header->empty()) return Cond::none;
    return listMatchesAny(*header) ? Cond::yes : Cond::no;
}

Cond checkIfNoneMatch(const Request& r) {
    const std::string* header = r.headers.find("If-None-Match");
    if (header == nullptr || header->empty()) return Cond::none;
    return listMatchesAny(*header) ? Cond::no : Cond::yes;
}

// A date condition on the file's modification time: none without the header, a date in it or a
// time; else `unchanged` when the file was not modified after that date, the other answer if it was.
Cond checkDate(const Request& r, std::string_view name, std::int64_t modified, Cond unchanged) {
    const std::string* header = r.headers.find(name);
    if (header == nullptr || header->empty() || modified == 0) return Cond::none;
    auto t = parseHttpDate(*header);
    if (!t) return Cond::none;
    if (modified <= *t) return unchanged;
    return unchanged == Cond::yes ? Cond::no : Cond::yes;
}

Cond checkIfUnmodifiedSince(const Request& r, std::int64_t modified) {
    return checkDate(r, "If-Unmodified-Since", modified, Cond::yes);
}

Cond checkIfModifiedSince(const Request& r, std::int64_t modified) {
    if (!isGetOrHead(r.method)) return Cond::none;
    return checkDate(r, "If-Modified-Since", modified, Cond::no);
}

// If-Range by date only: an entity tag never matches since none is sent.
Cond checkIfRange(const Request& r, std::int64_t modified) {
    if (!isGetOrHead(r.method)) return Cond::none;
    const std::string* header = r.headers.find("If-Range");
    if (header == nullptr || header->empty()) return Cond::none;
    if (!scanETag(*header).first.empty()) return Cond::no;
    if (modified == 0) return Cond::no;
    auto t = parseHttpDate(*header);
    return t && *t == modified ? Cond::yes : Cond::no;
}

void writeNotModified(Reply& reply) {
    reply.status = 304;
    reply.headers.remove("Content-Type");
    reply.headers.remove("Content-Length");
    reply.headers.remove("Content-Encoding");
    reply.body = std::string();
}

void writeStatusOnly(Reply& reply, unsigned status) {
    reply.status = status;
    reply.body = std::string();
}

// True when the ranges' lengths add up to more than `size`; the sum cannot wrap around.
bool rangesExceed(const std::vector<ByteRange>& ranges, std::uint64_t size) {
    std::uint64_t total = 0;
    for (const ByteRange& r : ranges) {
        if (r.length > size - total) return true;
        total += r.length;
    }
    return false;
}

}  // namespace

RangeParse parseRange(std::string_view header, std::uint64_t size) {
    RangeParse out;
    if (header.empty()) return out;
    constexpr std::string_view prefix = "bytes=";
    if (!header.starts_with(prefix)) return {RangeParse::Kind::invalid, {}};
    bool noOverlap = false;
    for (const std::string& piece : split(header.substr(prefix.size()), ',')) {
        std::string_view ra = trimHttp(piece);
        if (ra.empty()) continue;
        const auto dash = ra.find('-');
        if (dash == std::string_view::npos) return {RangeParse::Kind::invalid, {}};
        const std::string_view first = trimHttp(ra.substr(0, dash));
        const std::string_view last = trimHttp(ra.substr(dash + 1));
        ByteRange r;
        if (first.empty()) {
            const auto suffixDigits = parseDecimal(last);
            if (!suffixDigits) return {RangeParse::Kind::invalid, {}};
            std::uint64_t suffix = *suffixDigits;
            // A zero-length suffix selects nothing: unsatisfiable rather than an empty 206.
            if (suffix == 0 || size == 0) {
                noOverlap = true;
                continue;
            }
            if (suffix > size) suffix = size;
            r.start = size - suffix;
            r.length = suffix;
        } else {
            const auto startDigits = parseDecimal(first);
            if (!startDigits) return {RangeParse::Kind::invalid, {}};
            const std::uint64_t start = *startDigits;
            if (start >= size) {
                noOverlap = true;
                continue;
            }
            r.start = start;
            if (last.empty()) {
                r.length = size - start;
            } else {
                const auto endDigits = parseDecimal(last);
                if (!endDigits || start > *endDigits) return {RangeParse::Kind::invalid, {}};
                std::uint64_t end = *endDigits;
                if (end >= size) end = size - 1;
                r.length = end - start + 1;
            }
        }
        out.ranges.push_back(r);
    }
    if (noOverlap && out.ranges.empty()) out.kind = RangeParse::Kind::noOverlap;
    return out;
}

std::string randomBoundary() { return randomToken(30); }

void serveContent(const Request& request, const ContentSource& source, Reply& reply,
                  const std::function<std::string()>& boundary) {
    const std::int64_t modified = source.modifiedUnix;
    if (modified != 0) reply.headers.set("Last-Modified", httpDateOf(modified));

    Cond cond = checkIfMatch(request);
    if (cond == Cond::none) cond = checkIfUnmodifiedSince(request, modified);
    if (cond == Cond::no) return writeStatusOnly(reply, 412);
    switch (checkIfNoneMatch(request)) {
        case Cond::no:
            if (isGetOrHead(request.method)) return writeNotModified(reply);
            return writeStatusOnly(reply, 412);
        case Cond::none:
            if (checkIfModifiedSince(request, modified) == Cond::no) return writeNotModified(reply);
            break;
        case Cond::yes:
            break;
    }

    std::string rangeHeader = request.headers.get("Range");
    if (!rangeHeader.empty() && checkIfRange(request, modified) == Cond::no) rangeHeader.clear();

    const std::uint64_t size = source.size;
    RangeParse parsed = parseRange(rangeHeader, size);
    if (parsed.kind != RangeParse::Kind::ok) {
        // The error body is not the file: drop the file's validators and caching.
        for (std::string_view h : {"Cache-Control", "Content-Encoding", "Last-Modified"}) reply.headers.remove(h);
        if (parsed.kind == RangeParse::Kind::noOverlap) {
            reply.headers.set("Content-Range", fmt::format("bytes */{}", size));
            return replyError(reply, 416, "invalid range: failed to overlap");
        }
        return replyError(reply, 416, "invalid range");
    }
    // Ranges that ask for more than the whole file, or so many that answering them would cost far
    // more than the file (the overlapping-ranges attack), are served as the whole file.
    if (parsed.ranges.size() > kMaxRanges || rangesExceed(parsed.ranges, size)) parsed.ranges.clear();

    FileBody& body = reply.body.emplace<FileBody>(FileBody{source.file, {}});
    const std::string contentType = reply.headers.get("Content-Type");
    if (parsed.ranges.size() == 1) {
        const ByteRange& r = parsed.ranges[0];
        reply.status = 206;
        reply.headers.set("Content-Range", fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size));
        body.parts.push_back({"", r.start, r.length});
    } else if (parsed.ranges.size() > 1) {
        const std::string separator = boundary();
        reply.status = 206;
        for (std::size_t i = 0; i < parsed.ranges.size(); ++i) {
            const ByteRange& r = parsed.ranges[i];
            std::string head = (i == 0 ? "--" : "\r\n--") + separator + "\r\n";
            head += fmt::format("Content-Range: bytes {}-{}/{}\r\n", r.start, r.start + r.length - 1, size);
            head += "Content-Type: " + contentType + "\r\n\r\n";
            body.parts.push_back({std::move(head), r.start, r.length});
        }
        body.parts.push_back({"\r\n--" + separator + "--\r\n", 0, 0});
        reply.headers.set("Content-Type", "multipart/byteranges; boundary=" + separator);
    } else {
        reply.status = 200;
        body.parts.push_back({"", 0, size});
    }
    reply.headers.set("Accept-Ranges", "bytes");
}

}  // namespace qms
