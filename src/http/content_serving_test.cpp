// Ranges and conditional requests, decided without a socket.
#include "http/content_serving.hpp"

#include <gtest/gtest.h>

#include "http/http_date.hpp"

namespace qms {
namespace {

using K = RangeParse::Kind;

TEST(ParseRange, Table) {
    struct Case { std::string_view header; std::uint64_t size; K kind; std::vector<ByteRange> ranges; } cases[] = {
        {"", 100, K::ok, {}},
        {"bytes=0-99", 1000, K::ok, {{0, 100}}},
        {"bytes=900-", 1000, K::ok, {{900, 100}}},
        {"bytes=-100", 1000, K::ok, {{900, 100}}},
        {"bytes=-5000", 1000, K::ok, {{0, 1000}}},
        {"bytes=990-2000", 1000, K::ok, {{990, 10}}},
        {"bytes=0-0, 5-9", 1000, K::ok, {{0, 1}, {5, 5}}},
        {"bytes=1000-", 1000, K::noOverlap, {}},
        {"bytes=1000-, 0-1", 1000, K::ok, {{0, 2}}},
        {"bytes=-0", 1000, K::noOverlap, {}},
        {"bytes=0-", 0, K::noOverlap, {}},
        {"bytes=-1", 0, K::noOverlap, {}},
        {"bytes=5-1", 1000, K::invalid, {}},
        {"bytes=a-b", 1000, K::invalid, {}},
        {"items=0-1", 1000, K::invalid, {}},
        {"bytes=1", 1000, K::invalid, {}},
        {"bytes=--1", 1000, K::invalid, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        RangeParse got = parseRange(c.header, c.size);
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind == K::ok) {
            EXPECT_EQ(got.ranges, c.ranges);
        }
    }
}

constexpr std::int64_t kModified = 1700000000;

Reply serve(std::vector<std::pair<std::string, std::string>> headers, std::string method = "GET", std::uint64_t size = 1000) {
    Request req;
    req.method = std::move(method);
    req.path = "/a.mp4";
    for (auto& [n, v] : headers) req.headers.add(n, v);
    Reply reply;
    reply.headers.set("Content-Type", "video/mp4");
    reply.headers.set("Cache-Control", "public, max-age=3600");
    serveContent(req, {nullptr, size, kModified}, reply, [] { return std::string("BOUNDARY"); });
    return reply;
}

TEST(ServeContent, ConditionalsInStandardOrder) {
    const std::string same = formatHttpDate(kModified);
    const std::string earlier = formatHttpDate(kModified - 60);
    const std::string later = formatHttpDate(kModified + 60);
    struct Case { const char* name; std::vector<std::pair<std::string, std::string>> headers; std::string method; unsigned status; }
    cases[] = {
        {"plain", {}, "GET", 200},
        {"If-Modified-Since equal", {{"If-Modified-Since", same}}, "GET", 304},
        {"If-Modified-Since earlier", {{"If-Modified-Since", earlier}}, "GET", 200},
        {"If-Modified-Since unparsable", {{"If-Modified-Since", "yesterday"}}, "GET", 200},
        {"If-Unmodified-Since earlier", {{"If-Unmodified-Since", earlier}}, "GET", 412},
        {"If-Unmodified-Since later", {{"If-Unmodified-Since", later}}, "GET", 200},
        {"If-Match *", {{"If-Match", "*"}, {"If-Unmodified-Since", earlier}}, "GET", 200},
        {"If-Match tag never matches", {{"If-Match", "\"x\""}}, "GET", 412},
        {"If-None-Match * on GET", {{"If-None-Match", "*"}}, "GET", 304},
        {"If-None-Match * on HEAD", {{"If-None-Match", "*"}}, "HEAD", 304},
        {"If-None-Match tag skips If-Modified-Since", {{"If-None-Match", "\"x\""}, {"If-Modified-Since", same}}, "GET", 200},
        {"range", {{"Range", "bytes=0-99"}}, "GET", 206},
        {"If-Range same date", {{"Range", "bytes=0-99"}, {"If-Range", same}}, "GET", 206},
        {"If-Range other date", {{"Range", "bytes=0-99"}, {"If-Range", earlier}}, "GET", 200},
        {"If-Range tag", {{"Range", "bytes=0-99"}, {"If-Range", "\"x\""}}, "GET", 200},
        {"unsatisfiable", {{"Range", "bytes=5000-"}}, "GET", 416},
        {"ranges longer than the file", {{"Range", "bytes=0-999,0-999"}}, "GET", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serve(c.headers, c.method).status, c.status);
    }
}

TEST(ServeContent, HeadersOfEachAnswer) {
    Reply whole = serve({});
    EXPECT_EQ(whole.headers.get("Last-Modified"), formatHttpDate(kModified));
    EXPECT_EQ(whole.headers.get("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.bodySize(), 1000u);
    EXPECT_FALSE(whole.headers.find("ETag"));

    Reply one = serve({{"Range", "bytes=0-99"}});
    EXPECT_EQ(one.headers.get("Content-Range"), "bytes 0-99/1000");
    EXPECT_EQ(one.bodySize(), 100u);

    Reply notModified = serve({{"If-Modified-Since", formatHttpDate(kModified)}});
    EXPECT_FALSE(notModified.headers.find("Content-Type"));
    EXPECT_EQ(notModified.headers.get("Last-Modified"), formatHttpDate(kModified));

    Reply unsatisfiable = serve({{"Range", "bytes=5000-"}});
    EXPECT_EQ(unsatisfiable.headers.get("Content-Range"), "bytes */1000");
    EXPECT_EQ(unsatisfiable.headers.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(unsatisfiable.headers.find("Cache-Control"));
    EXPECT_EQ(std::get<std::string>(unsatisfiable.body), "invalid range: failed to overlap\n");
}

// The parts of a reply's file body.
const std::vector<BodyPart>& partsOf(const Reply& r) { return std::get<FileBody>(r.body).parts; }

TEST(ServeContent, SeveralRangesMakeAMultipartBody) {
    Reply r = serve({{"Range", "bytes=0-9,20-29"}});
    EXPECT_EQ(r.status, 206u);
    EXPECT_EQ(r.headers.get("Content-Type"), "multipart/byteranges; boundary=BOUNDARY");
    ASSERT_EQ(partsOf(r).size(), 3u);
    EXPECT_EQ(partsOf(r)[0].text, "--BOUNDARY\r\nContent-Range: bytes 0-9/1000\r\nContent-Type: video/mp4\r\n\r\n");
    EXPECT_EQ(partsOf(r)[1].text, "\r\n--BOUNDARY\r\nContent-Range: bytes 20-29/1000\r\nContent-Type: video/mp4\r\n\r\n");
    EXPECT_EQ(partsOf(r)[1].offset, 20u);
    EXPECT_EQ(partsOf(r)[2].text, "\r\n--BOUNDARY--\r\n");
    EXPECT_EQ(r.bodySize(), partsOf(r)[0].text.size() + partsOf(r)[1].text.size() + partsOf(r)[2].text.size() + 20);
}

// A multipart body's separator must not be guessable from the last one (a file could hold it).
TEST(ServeContent, BoundariesAreSixtyFreshHexDigits) {
    const std::string first = randomBoundary(), second = randomBoundary();
    EXPECT_EQ(first.size(), 60u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(first, second);
}

// Range lists built to cost the server more than the file: capped, and summed without wrapping.
TEST(ServeContent, HostileRangeListsGetTheWholeFile) {
    auto ranges = [](int count) {
        std::string header = "bytes=0-0";
        for (int i = 1; i < count; ++i) header.append(",").append(std::to_string(i)).append("-").append(std::to_string(i));
        return header;
    };
    EXPECT_EQ(serve({{"Range", ranges(200)}}).status, 206u) << "200 small ranges are still answered";
    EXPECT_EQ(partsOf(serve({{"Range", ranges(200)}})).size(), 201u);
    Reply tooMany = serve({{"Range", ranges(201)}});
    EXPECT_EQ(tooMany.status, 200u);
    EXPECT_EQ(tooMany.bodySize(), 1000u);

    // Two ranges of nearly 2^64 bytes each: their sum wraps around to less than the size.
    const std::uint64_t huge = ~std::uint64_t(0);
    Reply wrapped = serve({{"Range", "bytes=1-,1-"}}, "GET", huge);
    EXPECT_EQ(wrapped.status, 200u);
    ASSERT_EQ(partsOf(wrapped).size(), 1u);
    EXPECT_EQ(partsOf(wrapped)[0].length, huge);
}

}  // namespace
}  // namespace qms
