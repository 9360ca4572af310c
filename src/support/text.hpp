// Small text helpers shared by every subsystem: quoting as the messages need it, trimming, case,
// the one decimal reader, UTF-8, and escaping for XML and HTML.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qms {

// Double-quoted with backslash escapes for quotes, backslashes, control and unprintable characters
// (how every message quotes a name or a path). Valid UTF-8 letters stay as they are.
[[nodiscard]] std::string quoteText(std::string_view text);

// Without leading and trailing white space (ASCII blanks, tabs, CR, LF, VT, FF; and, with
// `unicode`, the Unicode white-space characters too).
[[nodiscard]] std::string_view trimSpace(std::string_view text, bool unicode = false);

[[nodiscard]] std::string asciiLower(std::string_view text);
[[nodiscard]] bool containsFold(std::string_view haystack, std::string_view needle);
[[nodiscard]] std::string join(const std::vector<std::string>& parts, std::string_view separator);
[[nodiscard]] std::vector<std::string> split(std::string_view text, char separator);

// The forms an integer may be written in. Every form takes ASCII decimal digits.
struct IntegerForms {
    bool sign = false;          // a leading "+" or "-"
    // A 0x, 0o or 0b prefix, or a leading 0 for octal (a lone "0o" reads as 0), and single "_"
    // between digits after such a prefix, the first one right after it.
    bool basePrefixes = false;
    std::size_t maxDigits = 0;  // when set, longer texts after the sign are refused unread
};
// An integer as written: its sign and size. Sizes of 2^64 and more are kept as 2^64 - 1 and
// marked too large.
struct WrittenInteger {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
};
// The one reader of integers from outside: `text` whole as an integer in `forms`, or nothing.
[[nodiscard]] std::optional<WrittenInteger> readInteger(std::string_view text, IntegerForms forms);
// The value when it fits a signed 64-bit integer (-2^63 included).
[[nodiscard]] std::optional<std::int64_t> toInt64(const WrittenInteger& n);

// 1 to 19 ASCII digits and nothing else, so that the value always fits; otherwise nothing
// (ranges, ports).
[[nodiscard]] std::optional<std::uint64_t> parseDecimal(std::string_view digits);
// The same after an optional "+" or "-", within -(2^63 - 1) to 2^63 - 1 (the handshake's port).
[[nodiscard]] std::optional<std::int64_t> parseSignedDecimal(std::string_view text);

// The value of a hexadecimal digit (either case), or -1.
[[nodiscard]] int hexDigitValue(char c);

// Decodes one UTF-8 character at `pos`; returns the code point and its length, or U+FFFD and 1 for
// a byte that does not start a valid sequence.
struct DecodedRune {
    char32_t rune;
    std::size_t length;
};
[[nodiscard]] DecodedRune decodeUtf8(std::string_view text, std::size_t pos);
void appendUtf8(std::string& out, char32_t rune);
// The text with every invalid UTF-8 byte replaced by U+FFFD.
[[nodiscard]] std::string validUtf8(std::string_view text);

// Characters that would act on a page rather than show: C0 and C1 controls, and the marks and
// embeddings that turn the direction of the text (a name could then read backwards, or move the
// text around it): U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069.
[[nodiscard]] bool actsRatherThanShows(char32_t rune);
// Unicode's format characters (general category Cf, as of Unicode 15): the direction marks and
// embeddings, the zero-width characters, the soft hyphen, the byte-order mark, the tags. None of
// them shows; each can make two different texts look the same.
[[nodiscard]] bool isFormatCharacter(char32_t rune);
// Outside text made safe to quote in a sentence: invalid UTF-8 as U+FFFD, and each character that
// acts rather than shows written out as "<U+202E>".
[[nodiscard]] std::string visibleText(std::string_view text);

// Text as XML or HTML character data and attribute values: & < > " ' tab LF CR as references,
// invalid UTF-8 and characters outside XML's range as U+FFFD.
[[nodiscard]] std::string escapeXML(std::string_view text);

}  // namespace qms
