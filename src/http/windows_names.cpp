// The device-name and stream rules of Windows file names.
#include "http/windows_names.hpp"

#include <array>
#include <string>

#include "support/text.hpp"

namespace qms {

bool isPlainWindowsFileName(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    if (name.find(':') != std::string_view::npos) return false;
    // Windows matches device names on the part before the first dot, ignoring trailing blanks.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    const std::string lower = asciiLower(stem);
    static constexpr std::array<std::string_view, 6> fixed = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string_view device : fixed) {
        if (lower == device) return false;
    }
    if (lower.size() >= 4 && (lower.starts_with("com") || lower.starts_with("lpt"))) {
        const std::string_view digit = std::string_view(lower).substr(3);
        // COM0-9 and LPT0-9, and the superscript digits ¹ ² ³ that Windows also accepts.
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return false;
        if (digit == "\u00b9" || digit == "\u00b2" || digit == "\u00b3") return false;
    }
    return true;
}

}  // namespace qms
