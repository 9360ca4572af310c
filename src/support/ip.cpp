// Parsing and canonical text of IPv4, IPv6 and prefixes.
#include "support/ip.hpp"

#include <charconv>
#include <cstdio>
#include <vector>

#include "support/text.hpp"

namespace qms {

std::optional<IPv4> IPv4::parse(std::string_view s) {
    std::uint32_t value = 0;
    int fields = 0;
    std::size_t i = 0;
    while (fields < 4) {
        std::size_t start = i;
        unsigned octet = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) octet = octet * 10 + unsigned(s[i++] - '0');
        const std::size_t digits = i - start;
        // The digit loop stops after three digits, so a fourth one fails the later dot or
        // end-of-text check. A leading zero is refused, though "0" itself passes.
        if (digits == 0 || octet > 255 || (digits > 1 && s[start] == '0')) return std::nullopt;
        value = (value << 8) | octet;
        ++fields;
        if (fields < 4) {
            if (i >= s.size() || s[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != s.size()) return std::nullopt;
    return IPv4(value);
}

std::string IPv4::text() const {
    if (!valid_) return "invalid IP";
    const auto o = octets();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
    return buf;
}

// An invalid IPv4 leaves the members at their defaults instead of producing a v4 address.
IPAddress::IPAddress(IPv4 v4) {
    if (v4.valid()) {
        kind_ = Kind::v4;
        v4_ = v4;
    }
}

IPAddress IPAddress::fromV6Bytes(const std::array<std::uint8_t, 16>& bytes, std::string zone) {
    IPAddress a;
    a.kind_ = Kind::v6;
    a.v6_ = bytes;
    a.zone_ = std::move(zone);
    return a;
}

namespace {

// Fills out from the left, with n counting bytes written, and opens the "::" gap only at the end.
// The caller must strip the zone first, since '%' is rejected here.
std::optional<std::array<std::uint8_t, 16>> parseV6(std::string_view s) {
    std::array<std::uint8_t, 16> out{};
    int ellipsis = -1;  // byte index where "::" stands
    std::size_t i = 0, n = 0;
    if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
        ellipsis = 0;
        i = 2;
        if (i == s.size()) return out;
    }
    while (i < s.size()) {
        std::size_t start = i;
        unsigned group = 0;
        while (i < s.size() && hexDigitValue(s[i]) >= 0 && i - start < 4) group = group * 16 + unsigned(hexDigitValue(s[i++]));
        if (i == start) return std::nullopt;
        if (i < s.size() && s[i] == '.') {  // embedded IPv4 tail
            // Without "::", a dotted tail fits only after six full groups, which is 12 bytes.
            if (ellipsis < 0 && n != 12) return std::nullopt;
            if (n + 4 > 16) return std::nullopt;
            // The digits just read as hex are discarded and the tail is parsed again from start.
            // It runs to the end of the text, so nothing may follow the IPv4 part.
            auto v4 = IPv4::parse(s.substr(start));
            if (!v4) return std::nullopt;
            for (std::uint8_t o : v4->octets()) out[n++] = o;
            i = s.size();
            break;
        }
        if (i < s.size() && hexDigitValue(s[i]) >= 0) return std::nullopt;  // more than four hex digits
        if (n + 2 > 16) return std::nullopt;
        out[n++] = std::uint8_t(group >> 8);
        out[n++] = std::uint8_t(group);
        if (i == s.size()) break;
        if (s[i] != ':') return std::nullopt;
        ++i;
        if (i < s.size() && s[i] == ':') {
            if (ellipsis >= 0) return std::nullopt;
            ellipsis = int(n);
            ++i;
            if (i == s.size()) break;
        } else if (i == s.size()) {
            return std::nullopt;  // trailing single colon
        }
    }
    if (n < 16) {
        if (ellipsis < 0) return std::nullopt;
        const std::size_t shift = 16 - n;
        // Moves the bytes after "::" to the end, last byte first because source and target can
        // overlap. For "1::2", n is 4, ellipsis 2 and shift 12: bytes 2 and 3 move to 14 and 15,
        // then bytes 2 to 13 are zeroed.
        for (std::size_t k = n; k-- > std::size_t(ellipsis);) out[k + shift] = out[k];
        for (std::size_t k = std::size_t(ellipsis); k < std::size_t(ellipsis) + shift; ++k) out[k] = 0;
    } else if (ellipsis >= 0) {
        return std::nullopt;  // "::" must stand for at least one group
    }
    return out;
}

}  // namespace

// A colon anywhere selects IPv6. A zone on a plain IPv4 address therefore fails, because
// IPv4::parse sees the '%'.
std::optional<IPAddress> IPAddress::parse(std::string_view s) {
    if (s.find(':') == std::string_view::npos) {
        auto v4 = IPv4::parse(s);
        if (!v4) return std::nullopt;
        return IPAddress(*v4);
    }
    std::string zone;
    if (auto pct = s.find('%'); pct != std::string_view::npos) {
        zone = std::string(s.substr(pct + 1));
        // "fe80::1%" is an error, not an address without a zone.
        if (zone.empty()) return std::nullopt;
        s = s.substr(0, pct);
    }
    auto bytes = parseV6(s);
    if (!bytes) return std::nullopt;
    return fromV6Bytes(*bytes, std::move(zone));
}

// Yields the IPv4 address for v4 values and for ::ffff:a.b.c.d, otherwise nullopt. Any zone is
// dropped.
std::optional<IPv4> IPAddress::unmapped() const {
    if (is4()) return v4_;
    if (!is6()) return std::nullopt;
    for (int k = 0; k < 10; ++k) {
        if (v6_[k] != 0) return std::nullopt;
    }
    if (v6_[10] != 0xFF || v6_[11] != 0xFF) return std::nullopt;
    return IPv4(v6_[12], v6_[13], v6_[14], v6_[15]);
}

std::string IPAddress::text() const {
    if (kind_ == Kind::invalid) return "invalid IP";
    if (kind_ == Kind::v4) return v4_.text();
    std::uint16_t groups[8];
    for (int k = 0; k < 8; ++k) groups[k] = std::uint16_t((v6_[2 * k] << 8) | v6_[2 * k + 1]);
    // Longest run of two or more zero groups becomes "::" (the first one when tied).
    int bestStart = -1, bestLen = 0;
    for (int k = 0; k < 8;) {
        if (groups[k] != 0) {
            ++k;
            continue;
        }
        int start = k;
        while (k < 8 && groups[k] == 0) ++k;
        // The strict comparison keeps the first of equal runs, and a lone zero group is written as
        // "0".
        if (k - start > bestLen && k - start >= 2) {
            bestStart = start;
            bestLen = k - start;
        }
    }
    std::string out;
    char buf[8];
    std::optional<IPv4> mapped = unmapped();
    const int groupsToWrite = mapped ? 6 : 8;
    for (int k = 0; k < groupsToWrite; ++k) {
        if (k == bestStart) {
            out += "::";
            // One less than the run length, because the loop adds the last step.
            k += bestLen - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        std::snprintf(buf, sizeof buf, "%x", groups[k]);
        out += buf;
    }
    if (mapped) {
        // Group 5 is ffff for a mapped address, so out is not empty here.
        if (out.back() != ':') out += ':';
        out += mapped->text();
    }
    if (!zone_.empty()) out += "%" + zone_;
    return out;
}

// Accepts IPv4 prefixes only. With two slashes, the first stays in the address part and makes
// IPv4::parse fail.
std::optional<Prefix> Prefix::parse(std::string_view s) {
    const auto slash = s.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto ip = IPv4::parse(s.substr(0, slash));
    const std::string_view bitsText = s.substr(slash + 1);
    int bits = -1;
    // "/0" passes but "/08" does not, so each length has one spelling.
    if (!ip || bitsText.empty() || bitsText.size() > 2 || (bitsText.size() > 1 && bitsText[0] == '0')) return std::nullopt;
    // Digits only: from_chars would take a sign ("/-0").
    if (bitsText.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto [ptr, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    // Two digits can still reach 99, so the upper limit of 32 is checked here.
    if (ec != std::errc() || ptr != bitsText.data() + bitsText.size() || bits < 0 || bits > 32) return std::nullopt;
    return Prefix(*ip, bits);
}

std::string Prefix::text() const {
    if (!valid()) return "invalid Prefix";
    return address_.text() + "/" + std::to_string(bits_);
}

}  // namespace qms
