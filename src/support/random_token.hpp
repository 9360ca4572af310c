// Unguessable text for names and handshakes that other accounts must not predict.
#pragma once

#include <cstddef>
#include <string>

namespace qms {

// `bytes` bytes from the system's random source, as lower-case hexadecimal (twice as many digits).
[[nodiscard]] std::string randomToken(std::size_t bytes);

}  // namespace qms
