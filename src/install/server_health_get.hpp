// One GET of the local server's /health, as the installer and -start poll it.
#pragma once

#include <chrono>
#include <cstdint>

#include "support/error.hpp"

namespace qms {

// The status code of GET http://127.0.0.1:<port>/health, or the error of the attempt. The whole
// attempt (connect, send, read the head) is bounded by `timeout`, so a server that accepts and
// never answers cannot hold the caller past its own deadline.
[[nodiscard]] Result<unsigned> getHealthStatus(std::int64_t port, std::chrono::milliseconds timeout);

}  // namespace qms
