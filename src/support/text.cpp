// Text helpers: quoting, trimming, case folding and UTF-8 walking.
#include "support/text.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace qms {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

DecodedRune decodeUtf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {(char32_t(b0 & 0x1F) << 6) | bits(1), 2};
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        char32_t r = (char32_t(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
        if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        char32_t r = (char32_t(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
        if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
    }
    return {0xFFFD, 1};
}

void appendUtf8(std::string& out, char32_t r) {
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [rune, len] = decodeUtf8(text, i);
        if (rune == 0xFFFD && len == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
            appendUtf8(out, 0xFFFD);
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

namespace {

bool isPrintable(char32_t r) {
    if (r < 0x20 || r == 0x7F) return false;
    if (r >= 0x80 && r < 0xA0) return false;                  // C1 controls
    if (r == 0xAD || (r >= 0x200B && r <= 0x200F)) return false;  // invisible format characters
    if (r >= 0x2028 && r <= 0x202E) return false;
    if (r == 0x061C || (r >= 0x2066 && r <= 0x2069)) return false;  // bidi marks and isolates: they reorder a line
    if (r == 0xFEFF || r == 0xFFFD) return r == 0xFFFD;
    return true;
}

}  // namespace

std::string quoteText(std::string_view s) {
    std::string out = "\"";
    char buf[16];
    for (std::size_t i = 0; i < s.size();) {
        auto [rune, len] = decodeUtf8(s, i);
        const bool invalidByte = rune == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80;
        if (invalidByte) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
            out += buf;
        } else if (rune == '"' || rune == '\\') {
            out += '\\';
            out += static_cast<char>(rune);
        } else if (isPrintable(rune)) {
            out.append(s.substr(i, len));
        } else {
            switch (rune) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (rune < 0x80) {
                        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(rune));
                    } else if (rune < 0x10000) {
                        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(rune));
                    } else {
                        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(rune));
                    }
                    out += buf;
            }
        }
        i += len;
    }
    out += '"';
    return out;
}

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool isUnicodeSpace(char32_t r) {
    switch (r) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return (r >= 0x2000 && r <= 0x200A) || (r < 0x80 && isAsciiSpace(static_cast<char>(r)));
    }
}

// Length of the white-space character that ends at `end`, or 0.
std::size_t spaceEndingAt(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [rune, n] = decodeUtf8(s, start);
    if (start + n != end) return 0;
    return isUnicodeSpace(rune) ? n : 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s, bool unicode) {
    if (!unicode) {
        while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
        while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
        return s;
    }
    while (!s.empty()) {
        auto [rune, len] = decodeUtf8(s, 0);
        if (!isUnicodeSpace(rune)) break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        std::size_t len = spaceEndingAt(s, s.size());
        if (len == 0) break;
        s.remove_suffix(len);
    }
    return s;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); });
    return out;
}

bool containsFold(std::string_view haystack, std::string_view needle) {
    return asciiLower(haystack).find(asciiLower(needle)) != std::string::npos;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

namespace {

bool inXMLRange(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool actsRatherThanShows(char32_t rune) {
    return rune < 0x20 || (rune >= 0x7f && rune <= 0x9f) || rune == 0x061c || rune == 0x200e || rune == 0x200f ||
           (rune >= 0x202a && rune <= 0x202e) || (rune >= 0x2066 && rune <= 0x2069);
}

bool isFormatCharacter(char32_t rune) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kFormat[] = {
        {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
        {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E},
        {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    if (rune < 0xAD) return false;  // the common case, ASCII and Latin-1 letters
    for (const Range& r : kFormat) {
        if (rune < r.first) return false;
        if (rune <= r.last) return true;
    }
    return false;
}

std::string visibleText(std::string_view text) {
    const std::string valid = validUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) {
        const auto [rune, length] = decodeUtf8(valid, pos);
        if (actsRatherThanShows(rune)) {
            out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(rune));
        } else {
            out.append(valid, pos, length);
        }
        pos += length;
    }
    return out;
}

std::string escapeXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const DecodedRune r = decodeUtf8(text, i);
        switch (r.rune) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            case '\t': out += "&#x9;"; break;
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xD;"; break;
            default: appendUtf8(out, inXMLRange(r.rune) ? r.rune : U'\uFFFD');
        }
        i += r.length;
    }
    return out;
}

std::optional<WrittenInteger> readInteger(std::string_view text, IntegerForms forms) {
    WrittenInteger n;
    if (forms.sign && !text.empty() && (text[0] == '+' || text[0] == '-')) {
        n.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (forms.maxDigits != 0 && text.size() > forms.maxDigits) return std::nullopt;
    unsigned base = 10;
    bool prefixed = false;
    if (forms.basePrefixes && text.size() > 1 && text[0] == '0') {
        const char p = static_cast<char>(text[1] | 0x20);
        base = p == 'x' ? 16 : p == 'b' ? 2 : 8;
        text.remove_prefix(p == 'x' || p == 'o' || p == 'b' ? 2 : 1);
        prefixed = true;
        if (text.empty() && base == 8) return n;  // "0o"
    }
    constexpr std::uint64_t kMax = UINT64_MAX;
    bool sawDigit = false;
    char previous = '_';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (!prefixed || (previous == '_' && i > 0)) return std::nullopt;
            previous = c;
            continue;
        }
        unsigned d = base;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        if (d >= base) return std::nullopt;
        if (n.tooLarge || n.magnitude > (kMax - d) / base) {
            n.tooLarge = true;
            n.magnitude = kMax;
        } else {
            n.magnitude = n.magnitude * base + d;
        }
        previous = c;
        sawDigit = true;
    }
    if (!sawDigit || previous == '_') return std::nullopt;
    return n;
}

std::optional<std::int64_t> toInt64(const WrittenInteger& n) {
    constexpr std::uint64_t kLargest = INT64_MAX;
    if (n.tooLarge || n.magnitude > kLargest + (n.negative ? 1 : 0)) return std::nullopt;
    if (!n.negative) return static_cast<std::int64_t>(n.magnitude);
    return n.magnitude == kLargest + 1 ? INT64_MIN : -static_cast<std::int64_t>(n.magnitude);
}

std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    const auto n = readInteger(text, {.sign = true, .maxDigits = 19});
    if (!n || n->magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return toInt64(*n);
}

std::optional<std::uint64_t> parseDecimal(std::string_view digits) {
    const auto n = readInteger(digits, {.maxDigits = 19});
    if (!n) return std::nullopt;
    return n->magnitude;
}

}  // namespace qms
