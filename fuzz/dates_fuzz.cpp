// HTTP dates and RFC 3339 time stamps: whatever parses prints back to the same moment, and a
// remembered HTTP date is the one asked for.
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
        fuzz::require(httpDateOf(*t) == formatHttpDate(*t), "the remembered date is the date");
    }
    // Any second, twice in a row and after another: the remembered text is always the one asked for.
    if (size >= 8) {
        std::int64_t t = 0;
        std::memcpy(&t, data, sizeof t);
        t %= std::int64_t{1} << 40;  // within years a file system can give
        for (const std::int64_t asked : {t, t, t + 1, t}) {
            fuzz::require(httpDateOf(asked) == formatHttpDate(asked), "the remembered date is the date");
        }
    }
    if (auto t = parseRFC3339(input)) {
        const SystemTime second = std::chrono::floor<std::chrono::seconds>(*t);
        auto back = parseRFC3339(formatRFC3339(second));
        fuzz::require(back && *back == second, "an RFC 3339 stamp prints back to the same second");
    }
    return 0;
}
