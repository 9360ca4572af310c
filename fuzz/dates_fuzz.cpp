// HTTP dates and RFC 3339 time stamps: whatever parses prints back to the same moment.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "http/http_date.hpp"
#include "support/rfc3339.hpp"
#include "support/system.hpp"

using namespace qms;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sys::setEnv("TZ", "UTC");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (auto t = parseHttpDate(input)) {
        auto back = parseHttpDate(formatHttpDate(*t));
        fuzz::require(back && *back == *t, "an HTTP date prints back to the same second");
    }
    if (auto t = parseRFC3339(input)) {
        const SystemTime second = std::chrono::floor<std::chrono::seconds>(*t);
        auto back = parseRFC3339(formatRFC3339(second));
        fuzz::require(back && *back == second, "an RFC 3339 stamp prints back to the same second");
    }
    return 0;
}
