// Windows command lines, portable so every build tests them: quoting as CommandLineToArgvW undoes
// it, and where a tool is found (a search path, System32). Below every room that starts a program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qms {

// One argument as the C run time and CommandLineToArgvW read it back: enclosed in quotes when it
// is empty or holds a blank or tab (or, with `blankOrQuote`, also a double quote), inner quotes
// escaped, and the backslashes before a quote or the closing quote doubled.
enum class Enclose { blank, blankOrQuote };
[[nodiscard]] std::string quoteWindowsArgument(std::string_view argument, Enclose when = Enclose::blank);
// The program and its arguments, each quoted as above, joined by single blanks.
[[nodiscard]] std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

// systemRoot\System32\name, with Windows separators (Places::systemRoot says where Windows is).
[[nodiscard]] std::string system32(std::string_view systemRoot, std::string_view name);

}  // namespace qms
