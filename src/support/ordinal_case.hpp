// Names compared as Windows compares paths: code unit by code unit, ignoring case through one
// upper-case table and never through a language's rules (CompareStringOrdinal with bIgnoreCase).
// Portable, so what depends on it (the firewall judgement) decides alike on every build.
#pragma once

#include <string_view>

namespace qms {

// The upper case of one character by the table in ordinal_upper_table.inc: Unicode's simple
// upper-case mapping for the letters of the Basic Multilingual Plane whose mapping goes both ways
// (a to A, ü to Ü, ÿ to Ÿ, ł to Ł, α to Α, ж to Ж). Every other character is its own upper case:
// dotless i, long s, the micro sign, final sigma, and characters outside the Basic Multilingual
// Plane (Windows upper-cases one UTF-16 unit at a time, and a surrogate has no case).
[[nodiscard]] char32_t ordinalUpper(char32_t c);

// Whether two UTF-8 texts hold the same characters once each is upper-cased by ordinalUpper: exact
// for ASCII and the Latin, Greek, Cyrillic and Armenian letters (Jürgen and JÜRGEN are equal; ß
// and SS, i and İ are not, as in Windows). A byte that is not valid UTF-8 equals only the same
// byte. Thread-safe; no allocation.
[[nodiscard]] bool ordinalEqualIgnoreCase(std::string_view a, std::string_view b);

}  // namespace qms
