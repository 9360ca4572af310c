// Lexical path cleaning and joining for both separator styles.
#include "support/paths.hpp"

namespace qms {

namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char separatorOf(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

// Length of a leading "C:" or "\\host\share" volume name on Windows paths.
std::size_t volumeNameLength(std::string_view p, PathStyle style) {
    if (style != PathStyle::windows || p.size() < 2) return 0;
    const char c = p[0];
    if (p[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
    if (p.size() >= 5 && isSeparator(p[0], style) && isSeparator(p[1], style) && !isSeparator(p[2], style) &&
        p[2] != '.') {
        std::size_t n = 3;
        while (n < p.size() && !isSeparator(p[n], style)) ++n;  // host
        if (n + 1 < p.size() && !isSeparator(p[n + 1], style)) {
            ++n;
            while (n < p.size() && !isSeparator(p[n], style)) ++n;  // share
            return n;
        }
    }
    return 0;
}

std::string withNativeSeparators(std::string s, PathStyle style) {
    if (style == PathStyle::windows) {
        for (char& c : s) {
            if (c == '/') c = '\\';
        }
    }
    return s;
}

}  // namespace

std::string cleanPath(std::string_view original, PathStyle style) {
    const std::size_t volLen = volumeNameLength(original, style);
    const std::string_view volume = original.substr(0, volLen);
    const std::string_view path = original.substr(volLen);
    if (path.empty()) {
        if (volLen > 1 && isSeparator(original[0], style)) return withNativeSeparators(std::string(original), style);
        return std::string(original) + ".";
    }
    const char sep = separatorOf(style);
    const bool rooted = isSeparator(path[0], style);
    std::string out;
    std::size_t r = 0, dotdot = 0;
    if (rooted) {
        out += sep;
        r = dotdot = 1;
    }
    const std::size_t n = path.size();
    while (r < n) {
        if (isSeparator(path[r], style)) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || isSeparator(path[r + 1], style))) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSeparator(path[r + 2], style))) {
            r += 2;
            if (out.size() > dotdot) {
                out.pop_back();
                while (out.size() > dotdot && !isSeparator(out.back(), style)) out.pop_back();
                // Drop the separator that led to the removed element, unless it is the root.
                if (out.size() > dotdot && isSeparator(out.back(), style)) out.pop_back();
            } else if (!rooted) {
                if (!out.empty()) out += sep;
                out += "..";
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep;
            while (r < n && !isSeparator(path[r], style)) out += path[r++];
        }
    }
    if (out.empty()) out = ".";
    return withNativeSeparators(std::string(volume) + out, style);
}

std::string joinPath(std::initializer_list<std::string_view> parts, PathStyle style) {
    std::string joined;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += separatorOf(style);
        joined += part;
    }
    return joined.empty() ? joined : cleanPath(joined, style);
}

bool isAbsolutePath(std::string_view p, PathStyle style) {
    if (style == PathStyle::posix) return !p.empty() && p[0] == '/';
    const std::size_t vol = volumeNameLength(p, style);
    if (vol > 2) return true;  // UNC
    return vol == 2 && p.size() > 2 && isSeparator(p[2], style);
}

bool isLocalAbsolutePath(std::string_view p, PathStyle style) {
    if (style == PathStyle::posix) return isAbsolutePath(p, style);
    return volumeNameLength(p, style) == 2 && p.size() > 2 && isSeparator(p[2], style);
}

std::filesystem::path toPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromPath(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::string parentFolder(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string(".") : std::string(path.substr(0, cut));
}

}  // namespace qms
