#include "server/app_icon.hpp"

#include <cctype>

namespace qms {

std::string appIconDataUrl() {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "data:image/svg+xml,";
    for (const char c : kAppIconSvg) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::string_view(" -_.!~*()/:;=,").find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            url += hex[u >> 4];
            url += hex[u & 15];
        }
    }
    return url;
}

}  // namespace qms
