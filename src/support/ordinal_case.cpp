// The upper-case table and the comparison over it.
#include "support/ordinal_case.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "support/text.hpp"

namespace qms {

namespace {

struct CasePair {
    std::uint16_t lower;
    std::uint16_t upper;
};

constexpr CasePair kUpper[] = {
#include "support/ordinal_upper_table.inc"
};

static_assert(std::is_sorted(std::begin(kUpper), std::end(kUpper),
                             [](const CasePair& a, const CasePair& b) { return a.lower < b.lower; }));

// Each character of the text, upper-cased; an invalid byte as a value no character has, so that it
// equals only the same byte.
struct UpperWalk {
    std::string_view text;
    std::size_t at = 0;
    [[nodiscard]] bool done() const { return at >= text.size(); }
    char32_t next() {
        const DecodedRune r = decodeUtf8(text, at);
        const bool invalid = r.rune == 0xFFFD && r.length == 1;
        const char32_t value = invalid ? 0x110000 + static_cast<unsigned char>(text[at]) : ordinalUpper(r.rune);
        at += r.length;
        return value;
    }
};

}  // namespace

char32_t ordinalUpper(char32_t c) {
    if (c < 0x80) return c >= U'a' && c <= U'z' ? c - 0x20 : c;
    if (c > 0xFFFF) return c;
    const auto* found = std::lower_bound(std::begin(kUpper), std::end(kUpper), c,
                                         [](const CasePair& pair, char32_t key) { return pair.lower < key; });
    return found != std::end(kUpper) && found->lower == c ? found->upper : c;
}

bool ordinalEqualIgnoreCase(std::string_view a, std::string_view b) {
    UpperWalk left{a}, right{b};
    while (!left.done() && !right.done()) {
        if (left.next() != right.next()) return false;
    }
    return left.done() && right.done();
}

}  // namespace qms
