// The request parser over any bytes, fed in pieces as a socket delivers them: it never throws,
// and a head it accepts keeps within the field limits.
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "fuzz_support.hpp"
#include "http/request_parser.hpp"

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;  // how the bytes arrive
    const std::string_view input = fuzz::text(data + 1, size - 1);
    RequestParser parser;
    parser.header_limit(1 << 20);
    parser.body_limit(1 << 20);
    std::string pending;
    boost::beast::error_code ec;
    for (std::size_t at = 0; at < input.size() && !parser.is_done();) {
        pending.append(input.substr(at, piece));
        at += piece;
        const std::size_t used = parser.put(boost::asio::buffer(pending), ec);
        fuzz::require(used <= pending.size(), "the parser uses no more than it was given");
        pending.erase(0, used);
        if (ec == boost::beast::http::error::need_more) {
            ec = {};
            continue;
        }
        if (ec) break;
    }
    if (!ec && parser.is_header_done()) {
        fuzz::require(parser.target().size() < RequestParser::kFieldLimit, "the target is within the field limit");
        fuzz::require(parser.version() == 10 || parser.version() == 11, "HTTP/1.0 or 1.1");
        fuzz::require(!parser.request().method.empty(), "a method");
        for (const HeaderField& f : parser.request().headers.fields()) {
            fuzz::require(f.name.size() < RequestParser::kFieldLimit && f.value.size() < RequestParser::kFieldLimit,
                          "every field is within the limit");
        }
    }
    return 0;
}
