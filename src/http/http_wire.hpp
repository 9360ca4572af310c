// HTTP/1.1 on the wire, apart from sockets: splitting a request target, writing a reply's head
// (with the Date of the moment it is written), and reading a listen address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_types.hpp"
#include "support/error.hpp"

namespace qms {

// Fills the request's decoded path and raw query from the target; false for a target that is not
// a path (or an absolute URL) or that holds a bad percent escape.
[[nodiscard]] bool splitTarget(std::string_view target, Request& r);

// Writes the status line and header into `head` (reused between requests, so a kept-alive
// connection does not allocate a head per reply): the reply's fields, Date, Content-Length (not
// for 1xx, 204 and 304), and Connection as keepAlive and the request's version ask.
void serializeHead(std::string& head, const Reply& reply, bool keepAlive, std::uint64_t contentLength, unsigned version);

// "host:port": an IPv6 host in brackets (given back without them), an empty host for every
// address, a port 0 to 65535 in plain digits. Errors name what is wrong: "missing port in
// address", "address <port>: invalid port".
struct ListenAddress {
    std::string host;
    unsigned short port = 0;
};
[[nodiscard]] Result<ListenAddress> parseListenAddress(std::string_view address);

}  // namespace qms
