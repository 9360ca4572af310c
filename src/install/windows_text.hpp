// The text rules of the Windows install, portable so every build tests them: task and user names,
// UTF-16 encoding and the administrator instruction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace qms {

// "-" for control characters and \ / : * ? " < > |, then trimmed; "user" when nothing is left.
[[nodiscard]] std::string sanitizeTaskName(std::string_view name);
// "Quorvela Media Server - " + sanitizeTaskName(user).
[[nodiscard]] std::string userMediaServerTaskName(std::string_view user);
inline constexpr std::string_view kBootTaskName = "QuorvelaMediaServer";

// FF FE, then each UTF-16 code unit low byte first; invalid UTF-8 becomes U+FFFD. No terminator.
[[nodiscard]] std::string utf16LE(std::string_view text);

// The error that tells staff which commands to run in an elevated PowerShell. It carries a code of
// its own kind, so that the exit status can tell it from a failure (isAdminInstruction).
[[nodiscard]] Error adminInstruction(std::string_view message, const std::vector<std::string>& commands);
// True when `error`, or a cause it wraps, is an administrator instruction.
[[nodiscard]] bool isAdminInstruction(const Error& error);

// "DOMAIN\user" when both are set, else the user name alone (possibly empty).
[[nodiscard]] std::string userID(std::string_view userName, std::string_view userDomain);

}  // namespace qms
