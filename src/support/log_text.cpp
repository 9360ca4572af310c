// Escaping outside text for a log line.
#include "support/log_text.hpp"

#include <iterator>

#include "support/text.hpp"

namespace qms {

namespace {

// Valid characters past ASCII that must still not stand raw in a line: the C1 controls (U+0085
// ends a line for some readers) and the bidirectional controls, which make a viewer draw the rest
// of a line in another order than it was written (the characters that act rather than show on a
// page too), and the Unicode line breaks.
bool isHiddenControl(char32_t r) { return (r >= 0x80 && actsRatherThanShows(r)) || r == 0x2028 || r == 0x2029; }

bool isInvalidByte(std::string_view text, std::size_t at, DecodedRune decoded) {
    return decoded.rune == 0xFFFD && decoded.length == 1 && static_cast<unsigned char>(text[at]) >= 0x80;
}

bool standsAsIs(std::string_view text, std::size_t at, DecodedRune decoded) {
    if (decoded.rune < 0x80) return decoded.rune >= 0x20 && decoded.rune != 0x7F && decoded.rune != '\\';
    return !isInvalidByte(text, at, decoded) && !isHiddenControl(decoded.rune);
}

void appendEscape(std::string& out, std::string_view text, std::size_t at, DecodedRune decoded) {
    auto to = std::back_inserter(out);
    if (isInvalidByte(text, at, decoded)) {
        fmt::format_to(to, "\\x{:02x}", static_cast<unsigned char>(text[at]));
        return;
    }
    switch (decoded.rune) {
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (decoded.rune < 0x80) fmt::format_to(to, "\\x{:02x}", static_cast<unsigned>(decoded.rune));
    else fmt::format_to(to, "\\u{:04x}", static_cast<unsigned>(decoded.rune));
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where text longer than `limit` is cut: at `limit`, or before the character that `limit` would
// split (a UTF-8 character is at most four bytes, so at most three steps back).
std::size_t cutPoint(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    for (int step = 0; step < 3 && cut > 0 && isContinuationByte(text[cut]); ++step) --cut;
    return cut;
}

}  // namespace

bool isLogSafe(std::string_view text, std::size_t limit) {
    if (text.size() > limit) return false;
    for (std::size_t at = 0; at < text.size();) {
        const DecodedRune decoded = decodeUtf8(text, at);
        if (!standsAsIs(text, at, decoded)) return false;
        at += decoded.length;
    }
    return true;
}

std::string escapeLogText(std::string_view text, std::size_t limit) {
    const std::size_t cut = cutPoint(text, limit);
    const std::string_view kept = text.substr(0, cut);
    std::string out;
    out.reserve(kept.size());
    for (std::size_t at = 0; at < kept.size();) {
        const DecodedRune decoded = decodeUtf8(kept, at);
        if (standsAsIs(kept, at, decoded)) out.append(kept.substr(at, decoded.length));
        else appendEscape(out, kept, at, decoded);
        at += decoded.length;
    }
    if (cut < text.size()) fmt::format_to(std::back_inserter(out), "\u2026[{} more bytes]", text.size() - cut);
    return out;
}

}  // namespace qms
