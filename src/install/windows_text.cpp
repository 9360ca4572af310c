// Task and user names, UTF-16 and the administrator instruction for the Windows helpers.
#include "install/windows_text.hpp"

#include <algorithm>
#include <system_error>

#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

std::string sanitizeTaskName(std::string_view name) {
    std::string out;
    for (char c : name) {
        const bool bad = static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
        out += bad ? '-' : c;
    }
    std::string trimmed(trimSpace(out, true));
    return trimmed.empty() ? "user" : trimmed;
}

std::string userMediaServerTaskName(std::string_view user) { return "Quorvela Media Server - " + sanitizeTaskName(user); }

std::string utf16LE(std::string_view text) {
    std::string out = "\xFF\xFE";
    auto unit = [&](char16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        auto [rune, len] = decodeUtf8(text, i);
        i += len;
        if (rune >= 0x10000) {
            rune -= 0x10000;
            unit(static_cast<char16_t>(0xD800 + (rune >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (rune & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(rune));
        }
    }
    return out;
}

namespace {

// The kind of code an administrator instruction carries: not a system error, a way out that only
// an administrator can take.
class AdminInstructionCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "administrator instruction"; }
    std::string message(int) const override { return "this needs an administrator"; }
};

const std::error_category& adminInstructionCategory() {
    static const AdminInstructionCategory category;
    return category;
}

}  // namespace

Error adminInstruction(std::string_view message, const std::vector<std::string>& commands) {
    return Error(std::string(message) +
                     "\n\nOpen the Start menu, type PowerShell, right-click Windows PowerShell and choose Run as "
                     "administrator. Then run:\n\n    " +
                     join(commands, "\n    ") + "\n\nAfter that, run this file again",
                 std::error_code(1, adminInstructionCategory()));
}

bool isAdminInstruction(const Error& error) { return error.code().category() == adminInstructionCategory(); }

std::string userID(std::string_view userName, std::string_view userDomain) {
    if (userName.empty() || userDomain.empty()) return std::string(userName);
    return std::string(userDomain) + "\\" + std::string(userName);
}

}  // namespace qms
