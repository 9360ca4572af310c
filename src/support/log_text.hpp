// Outside text (a requested path, a file name, another program's message) made safe to stand
// inside one log line: it can neither end the line, nor fake an escape, nor reorder the line on
// screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/format.hpp"

namespace qms {

// Outside text longer than this is cut in a log line: a line stays readable and a client cannot
// make one line take a megabyte of the log. Longer than any file name a file system allows.
inline constexpr std::size_t kLogTextLimit = 1024;

// `text` as it may stand in a log line. Valid UTF-8 is kept as it is, except:
// - a backslash becomes "\\", so that no text can pass itself off as one of these escapes;
// - line feed, carriage return and tab become "\n", "\r" and "\t"; every other C0 control and
//   DEL become "\x" and two lower-case hexadecimal digits ("\x1b");
// - the C1 controls (U+0080 to U+009F), the line and paragraph separators (U+2028, U+2029) and
//   the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
//   become "\u" and four lower-case hexadecimal digits ("\u202e");
// - a byte that does not belong to valid UTF-8 becomes "\x" and its two digits.
// Text longer than `limit` bytes is cut at a character boundary at or before `limit`, and
// "…[N more bytes]" says how many bytes of `text` were left out.
[[nodiscard]] std::string escapeLogText(std::string_view text, std::size_t limit = kLogTextLimit);

// True when escapeLogText would give `text` back unchanged: the everyday name needs no copy.
[[nodiscard]] bool isLogSafe(std::string_view text, std::size_t limit = kLogTextLimit);

// Outside text to be written into a log line through {fmt}: fmt::format("{}", LogText{path})
// writes escapeLogText(path), and copies nothing when the text is already safe.
struct LogText {
    std::string_view text;
};

}  // namespace qms

template <>
struct fmt::formatter<qms::LogText> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const qms::LogText& outside, FormatContext& ctx) const {
        if (qms::isLogSafe(outside.text)) return fmt::formatter<std::string_view>::format(outside.text, ctx);
        return fmt::formatter<std::string_view>::format(qms::escapeLogText(outside.text), ctx);
    }
};
