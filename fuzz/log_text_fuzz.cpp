// Any bytes quoted in a log line: the result is one line of valid UTF-8 without a control or a
// bidirectional character, within its bound, the same through {fmt}, and unchanged exactly when
// the text was already safe.
#include <string>

#include "fuzz_support.hpp"
#include "support/log_text.hpp"
#include "support/text.hpp"

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    const std::size_t limit = size > 0 ? data[0] * 8 : 0;  // small limits too, so that cuts are tried
    const std::string logged = escapeLogText(text, limit);
    fuzz::require(validUtf8(logged) == logged, "valid UTF-8");
    for (std::size_t at = 0; at < logged.size();) {
        const DecodedRune r = decodeUtf8(logged, at);
        fuzz::require(r.rune >= 0x20 && r.rune != 0x7F && !(r.rune >= 0x80 && r.rune <= 0x9F), "no control character");
        fuzz::require(!(r.rune >= 0x202A && r.rune <= 0x202E) && !(r.rune >= 0x2066 && r.rune <= 0x2069) &&
                          r.rune != 0x2028 && r.rune != 0x2029,
                      "no bidirectional control or line separator");
        at += r.length;
    }
    // Each byte kept becomes at most four ("\xff"); the cut's marker is short.
    fuzz::require(logged.size() <= 4 * limit + 48, "bounded by the limit");
    fuzz::require((logged == text) == isLogSafe(text, limit), "safe exactly when unchanged");
    if (limit == kLogTextLimit) fuzz::require(fmt::format("{}", LogText{text}) == logged, "the same through {fmt}");
    return 0;
}
