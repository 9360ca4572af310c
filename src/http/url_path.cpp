// Percent-coding and path cleaning for URLs.
#include "http/url_path.hpp"

#include "support/paths.hpp"
#include "support/text.hpp"

namespace qms {

std::string escapeExcept(std::string_view text, std::string_view keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative, and the shift below would
        // then index outside `hex`.
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // A byte from 0x80 up is escaped even if `keep` lists it, so the output is pure ASCII.
        if (alnum || (c < 0x80 && keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> decodePath(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside `s`: in "/bad%2" the "%" is at 4 and the size is 6, so 4 + 2
        // fails.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexDigitValue(s[i + 1]);
        const int lo = hexDigitValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Decoding is a single pass: "%2520" yields "%20", and "%2F" yields a real "/".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string cleanUrlPath(std::string_view p) {
    if (p.empty()) return "/";
    std::string path = p[0] == '/' ? std::string(p) : "/" + std::string(p);
    std::string clean = cleanPath(path, PathStyle::posix);
    // "/a/./b/" cleans to "/a/b" and gets its slash back here; the root is left out, or it would
    // become "//".
    if (path.back() == '/' && clean != "/") clean += '/';
    return clean;
}

std::string escapePathSegment(std::string_view segment) { return escapeExcept(segment, "-_.~$&+:=@"); }

std::string escapePath(std::string_view path) { return escapeExcept(path, "-_.~$&+:=@/,;"); }

}  // namespace qms
