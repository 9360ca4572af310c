// Windows command lines: quoting, and where a tool is found.
#include "process/command_line.hpp"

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

std::string system32(std::string_view systemRoot, std::string_view name) {
    return joinPath({systemRoot, "System32", name}, PathStyle::windows);
}

}  // namespace qms
