#include "support/log_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qms {
namespace {

TEST(EscapeLogText, Table) {
    const std::string longName = std::string(1100, 'a') + ".mp4";
    struct Case {
        std::string why, text, logged;
    } cases[] = {
        {"plain name", "clinic-advert.mp4", "clinic-advert.mp4"},
        {"blanks and punctuation", "/clinic advert (v2) 100%.mp4", "/clinic advert (v2) 100%.mp4"},
        {"letters of other scripts", "/Vid\u00e9o \u0915\u094d\u0932\u093f\u0928\u093f\u0915 \U0001F3A5.mp4",
         "/Vid\u00e9o \u0915\u094d\u0932\u093f\u0928\u093f\u0915 \U0001F3A5.mp4"},
        {"a real replacement character stays", "a\uFFFDb", "a\uFFFDb"},
        {"empty", "", ""},
        {"line feed", "/a\nb.mp4", "/a\\nb.mp4"},
        {"a forged line after a line feed", "/x\n2026/01/01 00:00:00 address watcher: CONFLICT",
         "/x\\n2026/01/01 00:00:00 address watcher: CONFLICT"},
        {"carriage return", "a\rb", "a\\rb"},
        {"tab", "a\tb", "a\\tb"},
        {"escape (terminal colours)", "a\x1b[31mred", "a\\x1b[31mred"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f" "b", "a\\x7fb"},
        {"C1 next line", "a\u0085b", "a\\u0085b"},
        {"C1 control sequence introducer", "a\u009b31m", "a\\u009b31m"},
        {"line separator", "a\u2028b", "a\\u2028b"},
        {"right-to-left override", "/\u202Egnp.exe", "/\\u202egnp.exe"},
        {"right-to-left isolate and its end", "a\u2067b\u2069c", "a\\u2067b\\u2069c"},
        {"right-to-left mark", "a\u200Fb", "a\\u200fb"},
        {"backslash, so an escape cannot be faked", "a\\nb", "a\\\\nb"},
        {"windows path", "C:\\Users\\Public", "C:\\\\Users\\\\Public"},
        {"invalid byte", "a\xff" "b", "a\\xffb"},
        {"lone continuation byte", "a\x80" "b", "a\\x80b"},
        {"truncated sequence", "a\xe2\x80", "a\\xe2\\x80"},
        {"overlong encoding of a slash", "a\xc0\xaf" "b", "a\\xc0\\xafb"},
        {"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"long name cut with its count", longName, std::string(1024, 'a') + "\u2026[80 more bytes]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(escapeLogText(c.text), c.logged);
        EXPECT_EQ(isLogSafe(c.text), c.text == c.logged);
        EXPECT_EQ(fmt::format("GET {} ->", LogText{c.text}), "GET " + c.logged + " ->");
    }
}

// The cut never splits a character, and what it leaves out is counted in bytes of the text given.
TEST(EscapeLogText, CutsAtACharacterBoundary) {
    struct Case {
        std::string why, text;
        std::size_t limit;
        std::string logged;
    } cases[] = {
        {"at the limit exactly", "abcd", 4, "abcd"},
        {"one over", "abcde", 4, "abcd\u2026[1 more bytes]"},
        {"the limit inside a two-byte letter", "abc\u00e9", 4, "abc\u2026[2 more bytes]"},
        {"the limit inside a four-byte letter", "a\U0001F3A5", 3, "a\u2026[4 more bytes]"},
        {"counted before escaping", "\n\n\n\n\n\n", 2, "\\n\\n\u2026[4 more bytes]"},
        {"nothing kept", "abc", 0, "\u2026[3 more bytes]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(escapeLogText(c.text, c.limit), c.logged);
        EXPECT_EQ(isLogSafe(c.text, c.limit), c.text == c.logged);
    }
}

// Whatever the bytes, the result is one line of valid UTF-8 in which nothing but the backslashes
// of its own escapes would need escaping again.
TEST(EscapeLogText, AnyBytesGiveOnePrintableLine) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    for (int b = 0x80; b < 0xC0; ++b) every += "\xe2\x80" + std::string(1, static_cast<char>(b));
    for (int b = 0x80; b < 0xC0; ++b) every += "\xc2" + std::string(1, static_cast<char>(b));
    const std::string logged = escapeLogText(every, every.size());
    std::string backslashesDoubled;
    for (char c : logged) backslashesDoubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(escapeLogText(logged, logged.size()), backslashesDoubled);
    for (unsigned char c : logged) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << static_cast<int>(c);
}

}  // namespace
}  // namespace qms
