// The firewall's Windows calls, for real: CompareStringOrdinal against the portable table,
// ExpandEnvironmentStringsW, and what the COM readers give where there is no firewall (Wine).
#include "network/firewall.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "network/network_windows.hpp"
#include "support/format.hpp"
#include "support/ordinal_case.hpp"
#include "support/text.hpp"
#include "support/windows.hpp"

#include <objbase.h>

namespace qms {
namespace {

// CompareStringOrdinal, as the binding calls it, says what the portable table says of the names
// the firewall judgement is tested with (Windows' own table is the oracle on Windows, Wine's here).
TEST(ProgramPathsOnWindows, CompareStringOrdinalAgreesWithThePortableTable) {
    const struct Case { std::string_view a, b; bool equal; } cases[] = {
        {"C:\\Program Files\\Quorvela\\x.exe", "c:\\PROGRAM FILES\\quorvela\\X.EXE", true},
        {"C:\\Users\\J\u00fcrgen\\AppData", "C:\\USERS\\J\u00dcRGEN\\APPDATA", true},
        {"J\u00fcrgen", "Jurgen", false},
        {"\u0141\u00f3d\u017a \u0159\u0115\u0133", "\u0141\u00d3D\u0179 \u0158\u0114\u0132", true},
        {"\u00ff", "\u0178", true},
        {"\u0391\u03b8\u03ae\u03bd\u03b1", "\u0391\u0398\u0389\u039d\u0391", true},
        {"\u041c\u043e\u0441\u043a\u0432\u0430 \u0451\u0436", "\u041c\u041e\u0421\u041a\u0412\u0410 \u0401\u0416", true},
        {"\u0561\u0562", "\u0531\u0532", true},
        {"Stra\u00dfe", "STRASSE", false},
        {"Stra\u00dfe", "STRA\u00dfE", true},
        {"\u0130", "i", false},
        {"\U00010428", "\U00010400", false},
        {"\u00fc", "u\u0308", false},
        {"C:\\a.exe", "C:\\a.exe2", false},
    };
    const ProgramPaths paths = windowsProgramPaths();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(paths.same(c.a, c.b), c.equal);
        EXPECT_EQ(ordinalEqualIgnoreCase(c.a, c.b), c.equal);
    }
}

// The whole table against the system's, both ways: every character the table upper-cases compares
// equal to its upper case, and a character the table leaves alone compares equal to no other form
// the system's own upper-casing gives it. Under Wine this holds for every character of the plane;
// a Windows whose table predates the Unicode the table was made from would show the newest pairs.
TEST(ProgramPathsOnWindows, TheTableIsTheSystemsOrdinalCase) {
    std::string differ;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const wchar_t one = static_cast<wchar_t>(c), upper = static_cast<wchar_t>(ordinalUpper(c));
        wchar_t systemUpper = one;
        (void)::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &one, 1, &systemUpper, 1, nullptr, nullptr, 0);
        const bool sameAsTable = ::CompareStringOrdinal(&one, 1, &upper, 1, TRUE) == CSTR_EQUAL;
        const bool foldsBeyond = upper == one && systemUpper != one &&
                                 ::CompareStringOrdinal(&one, 1, &systemUpper, 1, TRUE) == CSTR_EQUAL;
        if ((!sameAsTable || foldsBeyond) && differ.size() < 2000) {
            differ += fmt::format("U+{:04X} ", static_cast<unsigned>(c));
        }
    }
    EXPECT_EQ(differ, "");
}

// ExpandEnvironmentStringsW as the binding calls it: names in any case, unknown names left as
// written, and a value longer than the first buffer.
TEST(ProgramPathsOnWindows, EnvironmentFormsExpand) {
    const std::string root = winExpandEnvironment("%SystemRoot%");
    ASSERT_FALSE(root.empty());
    ASSERT_NE(root, "%SystemRoot%");
    EXPECT_EQ(winExpandEnvironment("%systemroot%\\System32\\svchost.exe"), root + "\\System32\\svchost.exe");
    EXPECT_EQ(winExpandEnvironment("%QMS_NEVER_SET_ANYWHERE%\\x.exe"), "%QMS_NEVER_SET_ANYWHERE%\\x.exe");
    EXPECT_EQ(winExpandEnvironment("C:\\100%\\x.exe"), "C:\\100%\\x.exe");
    const std::string jurgen = "C:\\Users\\J\u00fcrgen\\" + std::string(300, 'x');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QMS_FIREWALL_TEST_HOME", win::widen(jurgen).c_str()));
    EXPECT_EQ(winExpandEnvironment("%QMS_FIREWALL_TEST_HOME%\\AppData"), jurgen + "\\AppData");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QMS_FIREWALL_TEST_HOME", nullptr));
}

// Whatever the system gives: a finding for a network that is named, or an error that says which
// read failed (Wine creates the policy but answers E_NOTIMPL for the current profiles); and the
// clinic adapter's network as some of the three profiles, or nothing (Wine's Network List Manager
// calls every network Public).
TEST(FirewallOnWindows, RealCallsKeepTheirPromises) {
    const auto finding = winFirewallCheck(9111);
    if (finding) {
        EXPECT_NE(finding->profiles & 7u, 0u);
    } else {
        EXPECT_TRUE(finding.error().message().starts_with("firewall: ")) << finding.error().message();
    }
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const auto profiles = winClinicAdapterProfiles();
    if (SUCCEEDED(init)) ::CoUninitialize();
    if (profiles) {
        EXPECT_NE(*profiles, 0u);
        EXPECT_EQ(*profiles & ~7u, 0u);
    }
    RecordProperty("firewall", finding ? "a finding" : finding.error().message());
    RecordProperty("clinicProfiles", profiles ? profileNames(*profiles) : "none");
}

}  // namespace
}  // namespace qms
