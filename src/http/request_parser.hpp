// Reads one request's head straight into our own Request, on Beast's HTTP/1.1 tokenizer. Nothing
// here throws on input: an oversized field, a smuggling form or a second Host is an error code the
// session answers with a 4xx. A body is never kept (the server answers GET and HEAD only): its
// bytes are counted and dropped, within Beast's body limit.
#pragma once

#include <cstdint>
#include <string>

#include <boost/beast/http/basic_parser.hpp>

#include "http/http_types.hpp"

namespace qms {

class RequestParser : public boost::beast::http::basic_parser<true> {
public:
    // A field name or value this long or longer is refused with http::error::header_limit (431):
    // no client of a media server needs one, and common servers refuse far shorter ones.
    static constexpr std::size_t kFieldLimit = 64 * 1024 - 2;

    RequestParser();

    // Valid once the header is done.
    [[nodiscard]] const std::string& target() const { return target_; }
    [[nodiscard]] unsigned version() const { return version_; }
    [[nodiscard]] bool hasHost() const { return hosts_ > 0; }
    // The method and header fields; path and query are the session's to fill from target().
    [[nodiscard]] Request& request() { return request_; }

private:
    void on_request_impl(boost::beast::http::verb method, boost::beast::string_view methodText,
                         boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code& ec) override;
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                       boost::beast::string_view value, boost::beast::error_code& ec) override;
    void on_header_impl(boost::beast::error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) override;
    std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                              boost::beast::error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                                   boost::beast::error_code& ec) override;
    void on_finish_impl(boost::beast::error_code& ec) override;

    Request request_;
    std::string target_;
    unsigned version_ = 11;
    int hosts_ = 0;
};

}  // namespace qms
