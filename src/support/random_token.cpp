#include "support/random_token.hpp"

#include <cstdint>
#include <random>

namespace qms {

std::string randomToken(std::size_t bytes) {
    // libstdc++'s default device: on x86 the processor's RDSEED or RDRAND instruction where it has
    // one, otherwise getentropy or /dev/urandom; on Windows rand_s, the system's generator. All of
    // them are cryptographic sources, which is what a token that guards the handshake needs. One
    // per call, shared with no other thread: opening one costs next to nothing, and a thread_local
    // one would be destroyed in freed memory as its thread ends under MinGW.
    std::random_device device;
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
