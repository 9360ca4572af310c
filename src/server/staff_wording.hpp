// The words staff read on the setup page (and, where its fields are already text, in
// /status.json), made from the status record's facts: sizes, how long ago, the disk warning, the
// firewall's note, why a file is not served, and a TV's failures. One place, so the page and the
// JSON say the same thing the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "network/firewall.hpp"
#include "status/status.hpp"
#include "support/clock.hpp"
#include "support/file_refusal.hpp"

namespace qms {

// "%d B" below 1024, then "%.1f KB", "%.1f MB", "%.1f GB" with 1 KB = 1024 bytes.
[[nodiscard]] std::string humanSize(std::uint64_t bytes);

// "just now", "1 minute ago", "5 hours ago", "3 days ago".
[[nodiscard]] std::string timeAgo(SystemTime then, SystemTime now);

// The server's own clock, as staff read it: "2025-03-01 10:15".
[[nodiscard]] std::string localMinute(SystemTime when);

// "Videos folder", "Log".
[[nodiscard]] std::string_view driveName(Drive drive);

// One line, when the drive is low(): how little is left and what to do; "" otherwise.
[[nodiscard]] std::string diskWarning(const DriveRoom& room);

// What the firewall's answer means for the TVs on `port`, and what to do: "" where it lets them in
// by a rule, and where nothing was answered.
[[nodiscard]] std::string firewallNote(const std::optional<FirewallFinding>& finding, std::int64_t port);

// Which network the verdict is for, where Windows' firewall itself decided it for known networks;
// "" otherwise.
[[nodiscard]] std::string firewallJudgedFor(const std::optional<FirewallFinding>& finding);

// Why a plain file of the folder is not served ("a hard link"), and what staff can do about it
// ("copy the file instead"). Both "" for a refusal that keeps no plain file from the TVs.
[[nodiscard]] std::string_view notServedReason(FileRefusal refusal);
[[nodiscard]] std::string_view notServedFix(FileRefusal refusal);

// "none", or each kind of failure a TV met with its count: "2 not found, 1 cut off".
[[nodiscard]] std::string failureLine(const ClientActivity& tv);

}  // namespace qms
