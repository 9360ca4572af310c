// The flag conventions, their errors, and the listing people read.
#include "entry/flags.hpp"

#include <climits>

#include <gtest/gtest.h>

#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {
namespace {

using Kind = ParseOutcome::Kind;

TEST(ParseCommandLine, Conventions) {
    auto p = parseCommandLine("prog", {"-port", "8080", "--dir=C:\\Videos", "-console", "-no-pin=true", "extra", "-stop"});
    ASSERT_EQ(p.kind, Kind::ok);
    EXPECT_EQ(p.flags.port, 8080);
    EXPECT_EQ(p.flags.dir, "C:\\Videos");
    EXPECT_TRUE(p.flags.console);
    EXPECT_TRUE(p.flags.noPin);
    EXPECT_FALSE(p.flags.stop) << "parsing stops at the first non-flag";
    EXPECT_EQ(p.flags.given, (std::vector<std::string>{"port", "dir", "console", "no-pin"}));
    EXPECT_TRUE(p.flags.wasGiven("port"));
    EXPECT_FALSE(p.flags.wasGiven("statedir")) << "a default is not a given value";

    auto before = parseCommandLine("prog", {"word", "-console"});
    EXPECT_FALSE(before.flags.console);

    auto dashdash = parseCommandLine("prog", {"-run", "--", "-stop"});
    EXPECT_TRUE(dashdash.flags.run);
    EXPECT_FALSE(dashdash.flags.stop);

    EXPECT_EQ(parseCommandLine("prog", {"-port=0x10"}).flags.port, 16);
    EXPECT_EQ(parseCommandLine("prog", {"-port", "70000"}).flags.port, 70000);
}

// Every form an integer flag takes, and the two reasons it is refused.
TEST(ParseCommandLine, TheFormsAnIntegerFlagTakes) {
    struct Case { std::string_view text; std::int64_t value; std::string_view refused; } cases[] = {
        {"9111", 9111, ""},
        {"+80", 80, ""},
        {"-1", -1, ""},
        {"-0", 0, ""},
        {"0", 0, ""},
        {"0x1F", 31, ""},
        {"0X1f", 31, ""},
        {"0o17", 15, ""},
        {"017", 15, ""},
        {"0b101", 5, ""},
        {"-0x10", -16, ""},
        {"0x_1_f", 31, ""},
        {"0_17", 15, ""},
        {"0o", 0, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775808", 0, "value out of range"},
        {"-9223372036854775809", 0, "value out of range"},
        {"0xFFFFFFFFFFFFFFFFFFFF", 0, "value out of range"},
        {"", 0, "parse error"},
        {"-", 0, "parse error"},
        {"0x", 0, "parse error"},
        {"1_000", 0, "parse error"},
        {"0x1__f", 0, "parse error"},
        {"0x1f_", 0, "parse error"},
        {"08", 0, "parse error"},
        {"0b2", 0, "parse error"},
        {"12a", 0, "parse error"},
        {" 1", 0, "parse error"},
        {"--1", 0, "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = parseCommandLine("p", {"-port=" + std::string(c.text)});
        if (c.refused.empty()) {
            ASSERT_EQ(p.kind, Kind::ok) << p.output;
            EXPECT_EQ(p.flags.port, c.value);
        } else {
            ASSERT_EQ(p.kind, Kind::error);
            EXPECT_EQ(p.output.substr(0, p.output.find('\n')),
                      fmt::format("invalid value {} for flag -port: {}", quoteText(c.text), c.refused));
        }
    }
}

TEST(ParseCommandLine, ErrorsPrintTheLineThenGenericUsage) {
    struct Case { std::vector<std::string> args; std::string firstLine; } cases[] = {
        {{"-nope"}, "flag provided but not defined: -nope"},
        {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error"},
        {{"-port", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -port: value out of range"},
        {{"-port"}, "flag needs an argument: -port"},
        {{"-install=maybe"}, "invalid boolean value \"maybe\" for -install: parse error"},
        {{"---x"}, "bad flag syntax: ---x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        auto p = parseCommandLine("qms.exe", c.args);
        EXPECT_EQ(p.kind, Kind::error);
        EXPECT_EQ(p.output.substr(0, p.output.find('\n')), c.firstLine);
        EXPECT_NE(p.output.find("\nUsage of qms.exe:\n  -bind string\n"), std::string::npos);
    }
    for (std::string h : {"-h", "-help", "--help"}) {
        auto p = parseCommandLine("qms.exe", {h});
        EXPECT_EQ(p.kind, Kind::help);
        EXPECT_TRUE(p.output.starts_with("Usage of qms.exe:\n"));
    }
}

TEST(FlagListing, SortedWithTypesHelpAndDefaults) {
    const std::string listing = flagListing();
    EXPECT_TRUE(listing.starts_with("  -bind string\n    \taddress to bind (LAN-facing by default) (default \"0.0.0.0\")\n"
                                    "  -console\n    \trun in the foreground without installing anything (troubleshooting)\n"
                                    "  -dir string\n    \tfolder to serve (default on Windows: %PUBLIC%\\Quorvela Videos)\n"))
        << listing;
    EXPECT_NE(listing.find("  -port int\n    \tport to listen on (default 9111)\n"), std::string::npos);
    EXPECT_NE(listing.find("  -net-setup-token string\n    \twith -net-setup or -net-undo: the token that the step's "
                           "result file must carry back (set by the program that starts the step)\n"
                           "  -net-undo\n    \televated step: give the network back (automatic addressing, the firewall "
                           "rule removed, the pinned record dropped)\n  -no-pin\n"),
              std::string::npos)
        << listing;
    EXPECT_TRUE(listing.ends_with("  -version\n    \tprint the version\n"));
}

}  // namespace
}  // namespace qms
