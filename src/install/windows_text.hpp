// The text rules of the Windows helpers, portable so every build tests them: command-line quoting
// (what CommandLineToArgvW undoes), task and user names, UTF-16 encoding, the administrator
// instruction, and the System32 tool paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace qms {

// One argument as the C run time and CommandLineToArgvW read it back: quoted when it holds a
// blank or tab (or is empty), quotes escaped, backslashes before a quote doubled.
[[nodiscard]] std::string quoteWindowsArgument(std::string_view argument);
// The program and its arguments, each quoted as above, joined by single blanks.
[[nodiscard]] std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

// "-" for control characters and \ / : * ? " < > |, then trimmed; "user" when nothing is left.
[[nodiscard]] std::string sanitizeTaskName(std::string_view name);
// "Quorvela Media Server - " + sanitizeTaskName(user).
[[nodiscard]] std::string userMediaServerTaskName(std::string_view user);
inline constexpr std::string_view kBootTaskName = "QuorvelaMediaServer";

// FF FE, then each UTF-16 code unit low byte first; invalid UTF-8 becomes U+FFFD. No terminator.
[[nodiscard]] std::string utf16LE(std::string_view text);

// The error that tells staff which commands to run in an elevated PowerShell.
[[nodiscard]] Error adminInstruction(std::string_view message, const std::vector<std::string>& commands);

// %USERNAME%, possibly empty.
[[nodiscard]] std::string currentUserName();
// %USERDOMAIN%\%USERNAME% when both are set, else %USERNAME%.
[[nodiscard]] std::string currentUserID();

// %SystemRoot% (or C:\Windows) \System32\name, with Windows separators.
[[nodiscard]] std::string system32(std::string_view name);

}  // namespace qms
