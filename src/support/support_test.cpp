// Text quoting, path cleaning and IP values.
#include "support/ip.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

TEST(Quoted, EscapesLikeMessagesShowThem) {
    struct Case { std::string_view in, out; } cases[] = {
        {"plain", "\"plain\""},
        {"C:\\Users\\Public", "\"C:\\\\Users\\\\Public\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"tab\there\n", "\"tab\\there\\n\""},
        {"vid\xC3\xA9o", "\"vid\xC3\xA9o\""},
        {"bad\xFF", "\"bad\\xff\""},
        {std::string_view("nul\0", 4), "\"nul\\x00\""},
        {"a\u202Eb", "\"a\\u202eb\""},
        {"a\u2067b\u2069", "\"a\\u2067b\\u2069\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(quoteText(c.in), c.out);
    }
}

// The one reader of decimal numbers from outside: what each form accepts, exactly.
TEST(Decimal, TheFormsEachReaderAccepts) {
    struct Case { std::string_view text; std::optional<std::uint64_t> digits; std::optional<std::int64_t> signedValue; }
    cases[] = {
        {"0", 0, 0},
        {"9111", 9111, 9111},
        {"007", 7, 7},
        {"+80", std::nullopt, 80},
        {"-1", std::nullopt, -1},
        {"-0", std::nullopt, 0},
        {"9223372036854775807", 9223372036854775807ull, INT64_MAX},
        {"9223372036854775808", 9223372036854775808ull, std::nullopt},
        {"-9223372036854775807", std::nullopt, -INT64_MAX},
        {"9999999999999999999", 9999999999999999999ull, std::nullopt},
        {"10000000000000000000", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"--1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1_000", std::nullopt, std::nullopt},
        {"\xD9\xA1", std::nullopt, std::nullopt},  // an Arabic-Indic digit is not an ASCII one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDecimal(c.text), c.digits);
        EXPECT_EQ(parseSignedDecimal(c.text), c.signedValue);
    }
}

TEST(TrimSpace, AsciiAndUnicode) {
    EXPECT_EQ(trimSpace(" \t\r\n192.168.1.250\r\n"), "192.168.1.250");
    EXPECT_EQ(trimSpace("\xC2\xA0word\xE2\x80\x83", true), "word");
    EXPECT_EQ(trimSpace("\xC2\xA0word", false), "\xC2\xA0word");
    EXPECT_EQ(trimSpace("   ", true), "");
}

TEST(CleanPath, BothStyles) {
    struct Case { std::string_view in; PathStyle style; std::string_view out; } cases[] = {
        {"", PathStyle::posix, "."},
        {"/a//b/./c/", PathStyle::posix, "/a/b/c"},
        {"a/../../b", PathStyle::posix, "../b"},
        {"/../x", PathStyle::posix, "/x"},
        {"videos/./", PathStyle::posix, "videos"},
        {"C:/Users//Public/", PathStyle::windows, "C:\\Users\\Public"},
        {"C:\\a\\..\\b", PathStyle::windows, "C:\\b"},
        {"\\\\server\\share\\x\\..", PathStyle::windows, "\\\\server\\share\\"},
        {"Quorvela Media Server\\quorvela-media-server.exe", PathStyle::windows,
         "Quorvela Media Server\\quorvela-media-server.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanPath(c.in, c.style), c.out);
    }
    EXPECT_EQ(joinPath({"", "Quorvela Media Server", "quorvela-media-server.exe"}, PathStyle::windows),
              "Quorvela Media Server\\quorvela-media-server.exe");
    EXPECT_EQ(joinPath({"C:\\Users\\Public", "Quorvela Videos"}, PathStyle::windows), "C:\\Users\\Public\\Quorvela Videos");
    EXPECT_EQ(joinPath({"", ""}), "");
}

TEST(IPv4, ParsesStrictlyAndDoesArithmetic) {
    struct Case { std::string_view text; bool ok; } cases[] = {
        {"192.168.1.250", true}, {"0.0.0.0", true},     {"255.255.255.255", true},
        {"192.168.001.250", false}, {"256.1.1.1", false}, {"1.2.3", false},
        {"1.2.3.4.5", false},       {"1.2.3.4 ", false},  {"", false}, {"1.2.3.4/24", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IPv4::parse(c.text).has_value(), c.ok);
    }
    EXPECT_EQ(IPv4::parse("10.0.1.3")->text(), "10.0.1.3");
    EXPECT_FALSE(IPv4().valid());
    EXPECT_NE(IPv4(), IPv4(0u));  // the invalid address is not 0.0.0.0
}

TEST(IPAddress, ParsesIPv6AndKeepsFamiliesApart) {
    struct Case { std::string_view in, text; } cases[] = {
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
        {"::", "::"},
        {"1::", "1::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto a = IPAddress::parse(c.in);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(), c.text);
    }
    for (std::string_view bad : {"1:::2", "1:2:3:4:5:6:7:8:9", "::1%", "12345::", "1:2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IPAddress::parse(bad));
    }
    EXPECT_NE(*IPAddress::parse("::ffff:10.1.2.3"), IPAddress(*IPv4::parse("10.1.2.3")));
    EXPECT_EQ(IPAddress::parse("::ffff:10.1.2.3")->unmapped(), IPv4::parse("10.1.2.3"));
}

TEST(Prefix, MasksAndContains) {
    auto p = Prefix::parse("192.168.1.37/24");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->masked().text(), "192.168.1.0/24");
    EXPECT_TRUE(p->contains(*IPv4::parse("192.168.1.255")));
    EXPECT_FALSE(p->contains(*IPv4::parse("192.168.2.1")));
    EXPECT_TRUE(Prefix::parse("0.0.0.0/0")->contains(*IPv4::parse("8.8.8.8")));
    EXPECT_FALSE(Prefix::parse("1.2.3.4/33"));
    EXPECT_FALSE(Prefix::parse("1.2.3.4/"));
    EXPECT_FALSE(Prefix::parse("1.2.3.4/-0")) << "no sign before the length";
    EXPECT_FALSE(Prefix::parse("1.2.3.4/+8"));
    const Prefix tooLong(*IPv4::parse("1.2.3.4"), 40);
    EXPECT_FALSE(tooLong.valid());
    EXPECT_EQ(tooLong.mask(), 0u);
    EXPECT_FALSE(Prefix(*IPv4::parse("1.2.3.4"), -3).valid());
    EXPECT_EQ(Prefix(*IPv4::parse("1.2.3.4"), 32).mask(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qms
