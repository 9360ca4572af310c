// A minimal HTTP client on Beast: connect to loopback, send the GET, read the status line and
// header, all under one deadline.
#include "install/server_health_get.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

Result<unsigned> getHealthStatus(std::int64_t port, std::chrono::milliseconds timeout) {
    const std::string url = fmt::format("http://127.0.0.1:{}/health", port);
    if (port < 0 || port > 65535) return std::unexpected(Error(fmt::format("Get {}: invalid port", quoteText(url))));
    asio::io_context io;
    beast::tcp_stream stream(io);
    http::request<http::empty_body> request{http::verb::get, "/health", 11};
    request.set(http::field::host, fmt::format("127.0.0.1:{}", port));
    request.set(http::field::connection, "close");
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // the status is all that matters; no body is read
    beast::error_code failure;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    stream.expires_after(timeout);
    stream.async_connect(endpoint, [&](beast::error_code ec) {
        if (ec) return void(failure = ec);
        http::async_write(stream, request, [&](beast::error_code writeError, std::size_t) {
            if (writeError) return void(failure = writeError);
            http::async_read_header(stream, buffer, parser, [&](beast::error_code readError, std::size_t) {
                failure = readError;
            });
        });
    });
    io.run();
    if (failure) return std::unexpected(Error(fmt::format("Get {}: {}", quoteText(url), systemMessage(failure)), failure));
    return parser.get().result_int();
}

}  // namespace qms
