// The request head into our Request, with the refusals a read-only server on a shared LAN needs.
#include "http/request_parser.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace qms {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

RequestParser::RequestParser() = default;

void RequestParser::on_request_impl(http::verb, string_view methodText, string_view target, int version,
                                    error_code&) {
    request_.method.assign(methodText.data(), methodText.size());
    target_.assign(target.data(), target.size());
    version_ = static_cast<unsigned>(version);
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) { ec = http::error::bad_method; }

void RequestParser::on_field_impl(http::field name, string_view nameText, string_view value, error_code& ec) {
    if (nameText.size() >= kFieldLimit || value.size() >= kFieldLimit) {
        ec = http::error::header_limit;
        return;
    }
    // Two Hosts, or a transfer coding other than plain chunked, are how requests get smuggled
    // past a proxy that reads them differently; nothing legitimate sends either.
    if (name == http::field::host && ++hosts_ > 1) {
        ec = http::error::bad_field;
        return;
    }
    if (name == http::field::transfer_encoding) {
        const http::token_list codings{value};
        auto it = codings.begin();
        if (it == codings.end() || !boost::beast::iequals(*it, "chunked") || ++it != codings.end()) {
            ec = http::error::bad_transfer_encoding;
            return;
        }
    }
    request_.headers.add({nameText.data(), nameText.size()}, {value.data(), value.size()});
}

void RequestParser::on_header_impl(error_code&) {}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) { return body.size(); }

void RequestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) { return body.size(); }

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace qms
