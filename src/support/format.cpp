// The placeholder walk of format().
#include "support/format.hpp"

namespace qms::detail {

std::string formatWith(std::string_view pattern, const std::string* args, std::size_t count) {
    std::string out;
    out.reserve(pattern.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            ++i;
        } else if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += '}';
            ++i;
        } else if (c == '{') {
            const std::size_t close = pattern.find('}', i);
            if (close == std::string_view::npos) {
                out += pattern.substr(i);
                break;
            }
            const std::string_view inside = pattern.substr(i + 1, close - i - 1);
            std::size_t index = next++;
            if (!inside.empty()) {
                index = 0;
                for (char d : inside) index = index * 10 + std::size_t(d - '0');
            }
            if (index < count) out += args[index];
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qms::detail
