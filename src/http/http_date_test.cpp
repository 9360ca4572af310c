// HTTP dates: the form the server writes and the three a client may send.
#include "http/http_date.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

TEST(HttpDate, FormatsAndParsesTheThreeForms) {
    EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    for (std::string_view text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseHttpDate(text), 784111777);
    }
    EXPECT_FALSE(parseHttpDate("Sun, 06 Nov 1994 08:49:37 CET"));
    EXPECT_FALSE(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT trailing"));
}

TEST(HttpDate, OnlyDatesThatExist) {
    struct Case { std::string_view text; bool valid; } cases[] = {
        {"Sat, 29 Feb 2024 12:00:00 GMT", true},
        {"Wed, 29 Feb 2023 12:00:00 GMT", false},
        {"Tue, 29 Feb 2000 12:00:00 GMT", true},
        {"Thu, 29 Feb 1900 12:00:00 GMT", false},
        {"Mon, 31 Feb 2025 12:00:00 GMT", false},
        {"Mon, 31 Apr 2025 12:00:00 GMT", false},
        {"Fri, 31 Dec 9999 23:59:59 GMT", true},
        {"Fri, 31 Dec 9999 23:59:60 GMT", false},
        {"Sun Feb 30 08:49:37 1994", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseHttpDate(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            EXPECT_EQ(parseHttpDate(formatHttpDate(*parsed)), parsed) << "writes back to the same moment";
        }
    }
}

}  // namespace
}  // namespace qms
