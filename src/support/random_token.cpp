#include "support/random_token.hpp"

#include <cstdint>
#include <random>

namespace qms {

std::string randomToken(std::size_t bytes) {
    // The library's device is the system's source (getrandom on Linux, rand_s on Windows).
    static thread_local std::random_device device;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; i += 4) {
        std::uint32_t bits = device();
        for (std::size_t k = 0; k < 4 && i + k < bytes; ++k, bits >>= 8) {
            out += hex[(bits >> 4) & 15];
            out += hex[bits & 15];
        }
    }
    return out;
}

}  // namespace qms
