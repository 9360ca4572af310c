// The text rules of the Windows helpers, portable so every build tests them: command-line quoting
// (what CommandLineToArgvW undoes), task and user names, UTF-16 encoding, the administrator
// instruction, and the System32 tool paths.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace qms {

// One argument as the C run time and CommandLineToArgvW read it back: enclosed in quotes when it
// is empty or holds a blank or tab (or, with `blankOrQuote`, also a double quote), inner quotes
// escaped, and the backslashes before a quote or the closing quote doubled.
enum class Enclose { blank, blankOrQuote };
[[nodiscard]] std::string quoteWindowsArgument(std::string_view argument, Enclose when = Enclose::blank);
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

// Where `fileName` is found on a Windows search path (folders separated by ";", optionally in
// quotes), in order. Relative folders and the `passOver` folders (the program's own, the current
// one: places a user can write to) are never searched; folders compare as Windows compares them.
// `exists` says whether a file is there. Nothing when no folder holds it.
[[nodiscard]] std::optional<std::string> findOnSearchPath(std::string_view fileName, std::string_view searchPath,
                                                          const std::vector<std::string>& passOver,
                                                          const std::function<bool(const std::string&)>& exists);

// %SystemRoot% (or C:\Windows) \System32\name, with Windows separators.
[[nodiscard]] std::string system32(std::string_view name);

}  // namespace qms
