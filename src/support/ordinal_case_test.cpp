#include "support/ordinal_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qms {
namespace {

// What CompareStringOrdinal with bIgnoreCase says of each pair on Windows: one upper-case table,
// one character for one, no language and no normalisation.
TEST(OrdinalEqualIgnoreCase, Table) {
    const struct Case { const char* name; std::string_view a, b; bool equal; } cases[] = {
        {"ASCII letters", "C:\\Program Files\\Quorvela\\x.exe", "c:\\PROGRAM FILES\\quorvela\\X.EXE", true},
        {"a user name with an umlaut", "C:\\Users\\J\u00fcrgen\\AppData", "C:\\USERS\\J\u00dcRGEN\\APPDATA", true},
        {"an umlaut is not its base letter", "J\u00fcrgen", "Jurgen", false},
        {"Latin Extended-A", "\u0141\u00f3d\u017a \u0159\u0115\u0133", "\u0141\u00d3D\u0179 \u0158\u0114\u0132", true},
        {"y with diaeresis to its capital outside Latin-1", "\u00ff", "\u0178", true},
        {"Greek with tonos", "\u0391\u03b8\u03ae\u03bd\u03b1", "\u0391\u0398\u0389\u039d\u0391", true},
        {"Cyrillic", "\u041c\u043e\u0441\u043a\u0432\u0430 \u0451\u0436", "\u041c\u041e\u0421\u041a\u0412\u0410 \u0401\u0416", true},
        {"Armenian", "\u0561\u0562", "\u0531\u0532", true},
        {"sharp s is not SS: one character for one", "Stra\u00dfe", "STRASSE", false},
        {"sharp s stays itself", "Stra\u00dfe", "STRA\u00dfE", true},
        {"dotless i has no ordinal capital", "\u0131", "I", false},
        {"capital I with dot is not i", "\u0130", "i", false},
        {"long s is not S", "\u017f", "S", false},
        {"final sigma is not capital sigma", "\u03c2", "\u03a3", false},
        {"micro sign is not capital mu", "\u00b5", "\u039c", false},
        {"outside the Basic Multilingual Plane nothing changes case", "\U00010428", "\U00010400", false},
        {"composed and decomposed differ", "\u00fc", "u\u0308", false},
        {"a prefix is not the whole", "C:\\a.exe", "C:\\a.exe2", false},
        {"empty", "", "", true},
        {"an invalid byte equals the same byte", "a\xff", "A\xff", true},
        {"an invalid byte equals no other", "a\xff", "a\xfe", false},
        {"an invalid byte is not the replacement character", "\xff", "\xef\xbf\xbd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ordinalEqualIgnoreCase(c.a, c.b), c.equal);
        EXPECT_EQ(ordinalEqualIgnoreCase(c.b, c.a), c.equal) << "both ways";
    }
}

TEST(OrdinalUpper, EdgesOfTheTable) {
    const struct Case { char32_t in, out; } cases[] = {
        {U'a', U'A'}, {U'z', U'Z'}, {U'A', U'A'}, {U'`', U'`'}, {U'{', U'{'}, {0x00e0, 0x00c0}, {0x00f7, 0x00f7},
        {0x00fe, 0x00de}, {0x0101, 0x0100}, {0x0100, 0x0100}, {0x044f, 0x042f}, {0x0450, 0x0400}, {0xff41, 0xff21},
        {0x0131, 0x0131}, {0x03c2, 0x03c2}, {0x10d0, 0x1c90}, {0xffff, 0xffff}, {0x10ffff, 0x10ffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.in));
        EXPECT_EQ(ordinalUpper(c.in), c.out);
    }
}

}  // namespace
}  // namespace qms
