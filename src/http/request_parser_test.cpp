// The request head as the parser reads it, and what it refuses, from raw bytes.
#include "http/request_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

namespace qms {
namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;

// Feeds all of `raw` as the session does with a GET's body: the parser's error, or need_more
// when the request is not complete.
error_code parseAll(RequestParser& parser, std::string_view raw) {
    parser.header_limit(1 << 20);
    parser.body_limit(1 << 20);
    parser.eager(true);
    error_code ec;
    while (!raw.empty() && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(raw.data(), raw.size()), ec);
        raw.remove_prefix(used);
        if (ec) return ec;
        if (used == 0) break;
    }
    return parser.is_done() ? error_code() : error_code(http::error::need_more);
}

TEST(RequestParser, Table) {
    const std::string longValue(RequestParser::kFieldLimit, 'v');
    const std::string longestValue(RequestParser::kFieldLimit - 1, 'v');
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string name;
        std::string raw;
        std::optional<http::error> error;  // none: parsed
        std::string method = "GET";
        std::string target = "/";
        unsigned version = 11;
        bool hasHost = true;
        Fields fields = {{"Host", "x"}};
    } cases[] = {
        {.name = "a TV's GET",
         .raw = "GET /clinic-advert.mp4?t=1 HTTP/1.1\r\nHost: tv\r\nRange: bytes=0-99\r\n\r\n",
         .target = "/clinic-advert.mp4?t=1",
         .fields = {{"Host", "tv"}, {"Range", "bytes=0-99"}}},
        {.name = "HTTP/1.0 needs no Host", .raw = "HEAD / HTTP/1.0\r\n\r\n", .method = "HEAD", .version = 10,
         .hasHost = false, .fields = {}},
        {.name = "a method it does not know is kept as sent", .raw = "PROPFIND / HTTP/1.1\r\nHost: x\r\n\r\n",
         .method = "PROPFIND"},
        {.name = "and so is its case", .raw = "get / HTTP/1.1\r\nHost: x\r\n\r\n", .method = "get"},
        {.name = "a small body is counted and dropped", .raw = "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
         .fields = {{"Host", "x"}, {"Content-Length", "3"}}},
        {.name = "plain chunked, in any case",
         .raw = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         .fields = {{"Host", "x"}, {"Transfer-Encoding", "Chunked"}}},
        {.name = "the longest field value", .raw = "GET / HTTP/1.1\r\nHost: x\r\nX: " + longestValue + "\r\n\r\n",
         .fields = {{"Host", "x"}, {"X", longestValue}}},
        {.name = "an unfinished header", .raw = "GET / HTTP/1.1\r\nHost: x\r\n", .error = http::error::need_more},
        {.name = "a field value too long", .raw = "GET / HTTP/1.1\r\nHost: x\r\nX: " + longValue + "\r\n\r\n",
         .error = http::error::header_limit},
        {.name = "a field name too long", .raw = "GET / HTTP/1.1\r\nHost: x\r\n" + longValue + ": 1\r\n\r\n",
         .error = http::error::header_limit},
        {.name = "two Hosts", .raw = "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", .error = http::error::bad_field},
        {.name = "a coding other than chunked", .raw = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
         .error = http::error::bad_transfer_encoding},
        {.name = "chunked behind another coding",
         .raw = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         .error = http::error::bad_transfer_encoding},
        {.name = "chunked twice in one field",
         .raw = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
         .error = http::error::bad_transfer_encoding},
        {.name = "an empty coding", .raw = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: \r\n\r\n",
         .error = http::error::bad_transfer_encoding},
        {.name = "a status line instead of a request", .raw = "HTTP/1.1 200 OK\r\n\r\n", .error = http::error::bad_method},
        {.name = "a body over the limit", .raw = "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n",
         .error = http::error::body_limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestParser parser;
        const error_code ec = parseAll(parser, c.raw);
        if (c.error) {
            EXPECT_EQ(ec, error_code(*c.error)) << ec.message();
            continue;
        }
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(parser.request().method, c.method);
        EXPECT_EQ(parser.target(), c.target);
        EXPECT_EQ(parser.version(), c.version);
        EXPECT_EQ(parser.hasHost(), c.hasHost);
        Fields fields;
        for (const HeaderField& f : parser.request().headers.fields()) fields.emplace_back(f.name, f.value);
        EXPECT_EQ(fields, c.fields);
    }
}

}  // namespace
}  // namespace qms
