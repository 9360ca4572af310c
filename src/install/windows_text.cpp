// Quoting, names and encodings for the Windows helpers.
#include "install/windows_text.hpp"

#include <algorithm>

#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

std::string quoteWindowsArgument(std::string_view arg, Enclose when) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
    const bool enclose = arg.empty() || arg.find_first_of(when == Enclose::blankOrQuote ? " \t\"" : " \t") != std::string_view::npos;
    std::string out;
    if (enclose) out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote would escape it: double them there.
    out.append(enclose ? backslashes * 2 : backslashes, '\\');
    if (enclose) out += '"';
    return out;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = quoteWindowsArgument(program);
    for (const std::string& a : arguments) line += " " + quoteWindowsArgument(a);
    return line;
}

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

Error adminInstruction(std::string_view message, const std::vector<std::string>& commands) {
    return Error(std::string(message) +
                 "\n\nOpen the Start menu, type PowerShell, right-click Windows PowerShell and choose Run as "
                 "administrator. Then run:\n\n    " +
                 join(commands, "\n    ") + "\n\nAfter that, run this file again");
}

std::string currentUserName() { return sys::getEnv("USERNAME"); }

std::string currentUserID() {
    const std::string user = sys::getEnv("USERNAME");
    const std::string domain = sys::getEnv("USERDOMAIN");
    return !user.empty() && !domain.empty() ? domain + "\\" + user : user;
}

namespace {
// A folder as Windows compares it: cleaned, no trailing separator, letters in one case.
std::string folderKey(std::string_view folder) {
    std::string key = asciiLower(cleanPath(folder, PathStyle::windows));
    while (key.size() > 3 && key.back() == '\\') key.pop_back();
    return key;
}
}  // namespace

std::optional<std::string> findOnSearchPath(std::string_view fileName, std::string_view searchPath,
                                            const std::vector<std::string>& passOver,
                                            const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> skipped;
    for (const std::string& folder : passOver) {
        if (!folder.empty()) skipped.push_back(folderKey(folder));
    }
    for (std::string folder : split(searchPath, ';')) {
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
        if (folder.empty() || !isAbsolutePath(folder, PathStyle::windows)) continue;
        if (std::find(skipped.begin(), skipped.end(), folderKey(folder)) != skipped.end()) continue;
        const std::string candidate = joinPath({folder, fileName}, PathStyle::windows);
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string system32(std::string_view name) {
    std::string root = sys::getEnv("SystemRoot");
    if (root.empty()) root = "C:\\Windows";
    return joinPath({root, "System32", name}, PathStyle::windows);
}

}  // namespace qms
