// Request-path decoding, the canonical form, escaping, and Windows' special file names.
#include "http/url_path.hpp"

#include <gtest/gtest.h>

#include "http/windows_names.hpp"

namespace qms {
namespace {

TEST(UrlPath, DecodeCleanEscape) {
    EXPECT_EQ(decodePath("/clinic%20advert.mp4"), "/clinic advert.mp4");
    // An escaped slash comes out as an ordinary separator, and a "+" stays a plus instead of
    // turning into a space.
    EXPECT_EQ(decodePath("/videos%2Fa.mp4"), "/videos/a.mp4");
    EXPECT_EQ(decodePath("/a+b"), "/a+b");
    EXPECT_FALSE(decodePath("/bad%zz"));
    // One digit at the end of the text is refused as firmly as a non-hex pair.
    EXPECT_FALSE(decodePath("/bad%2"));

    // The last case shows ".." stopping at the root.
    struct Case { std::string_view in, out; } cases[] = {
        {"/", "/"}, {"/a/../b.mp4", "/b.mp4"}, {"//x.mp4", "/x.mp4"}, {"/health/", "/health/"},
        {"/a/./b/", "/a/b/"}, {"/..", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanUrlPath(c.in), c.out);
    }
    EXPECT_EQ(escapePathSegment("clinic advert.mp4"), "clinic%20advert.mp4");
    // The "é" is two bytes in UTF-8, C3 and A9, and each gets its own escape.
    EXPECT_EQ(escapePathSegment("a&b's clip;v=1,2?#%/é.mp4"), "a&b%27s%20clip%3Bv=1%2C2%3F%23%25%2F%C3%A9.mp4");
    EXPECT_EQ(escapePathSegment("-_.~$&+:=@"), "-_.~$&+:=@");
    EXPECT_EQ(escapePath("/a b/c,d;e"), "/a%20b/c,d;e");
}

TEST(WindowsNames, DevicesStreamsAndTrailingDots) {
    // "aux .mp4" fails because its stem loses the trailing blank before the comparison.
    for (std::string_view bad : {"CON", "con.mp4", "NUL", "nul.txt", "Com1", "LPT9.mp4", "aux .mp4", "PRN", "conin$",
                                 "a.mp4:stream", "a.mp4::$DATA", "clip.", "clip ", "COM\u00b9", "COM0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(isPlainWindowsFileName(bad));
    }
    // Near misses: "com10" has two characters after "com", and "nul1" equals no fixed name.
    for (std::string_view good : {"console.mp4", "com10.mp4", "lpt.mp4", "nul1", ".hidden.mp4", "clinic advert.mp4"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(isPlainWindowsFileName(good));
    }
}

}  // namespace
}  // namespace qms
