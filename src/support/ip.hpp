// IP value types: IPv4 addresses with 32-bit arithmetic, prefixes, and an address that may also
// be IPv6 (the pinned record accepts either). Default-constructed values are invalid.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qms {

class IPv4 {
public:
    constexpr IPv4() = default;
    constexpr explicit IPv4(std::uint32_t value) : value_(value), valid_(true) {}
    constexpr IPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
        : IPv4((std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | d) {}

    // Four decimal octets 0-255 without leading zeros; anything else is no address.
    [[nodiscard]] static std::optional<IPv4> parse(std::string_view text);

    [[nodiscard]] constexpr bool valid() const { return valid_; }
    [[nodiscard]] constexpr std::uint32_t value() const { return value_; }
    [[nodiscard]] constexpr std::array<std::uint8_t, 4> octets() const {
        return {std::uint8_t(value_ >> 24), std::uint8_t(value_ >> 16), std::uint8_t(value_ >> 8), std::uint8_t(value_)};
    }
    // Dotted decimal; "invalid IP" for the invalid address.
    [[nodiscard]] std::string text() const;

    friend constexpr bool operator==(const IPv4&, const IPv4&) = default;

private:
    std::uint32_t value_ = 0;
    bool valid_ = false;
};

// An IPv4 or IPv6 address; IPv4 never equals IPv6, not even in its IPv4-mapped form.
class IPAddress {
public:
    IPAddress() = default;
    IPAddress(IPv4 v4);  // NOLINT: an IPv4 address is an IP address

    // Dotted IPv4 (strict, as above) or any IPv6 text form with an optional "%zone".
    [[nodiscard]] static std::optional<IPAddress> parse(std::string_view text);

    [[nodiscard]] bool valid() const { return kind_ != Kind::invalid; }
    [[nodiscard]] bool is4() const { return kind_ == Kind::v4; }
    [[nodiscard]] bool is6() const { return kind_ == Kind::v6; }
    [[nodiscard]] IPv4 v4() const { return is4() ? v4_ : IPv4(); }
    // The IPv4 form of an IPv4 or IPv4-mapped IPv6 address.
    [[nodiscard]] std::optional<IPv4> unmapped() const;
    // Canonical text: dotted decimal, or RFC 5952 IPv6 with its zone.
    [[nodiscard]] std::string text() const;

    [[nodiscard]] static IPAddress fromV6Bytes(const std::array<std::uint8_t, 16>& bytes, std::string zone = {});

    friend bool operator==(const IPAddress&, const IPAddress&) = default;

private:
    enum class Kind { invalid, v4, v6 };
    Kind kind_ = Kind::invalid;
    IPv4 v4_;
    std::array<std::uint8_t, 16> v6_{};
    std::string zone_;
};

// An IPv4 prefix: an address and a length 0 to 32.
class Prefix {
public:
    Prefix() = default;
    // A length outside 0 to 32 makes an invalid prefix (as does an invalid address).
    Prefix(IPv4 address, int bits) : address_(address), bits_(bits >= 0 && bits <= 32 ? bits : -1) {}

    // "a.b.c.d/n" with n from 0 to 32.
    [[nodiscard]] static std::optional<Prefix> parse(std::string_view text);

    [[nodiscard]] IPv4 address() const { return address_; }
    [[nodiscard]] int bits() const { return bits_; }
    [[nodiscard]] bool valid() const { return address_.valid() && bits_ >= 0 && bits_ <= 32; }
    [[nodiscard]] std::uint32_t mask() const { return bits_ <= 0 ? 0u : ~std::uint32_t(0) << (32 - bits_); }
    // The same length with the host bits cleared.
    [[nodiscard]] Prefix masked() const { return Prefix(IPv4(address_.value() & mask()), bits_); }
    [[nodiscard]] bool contains(IPv4 ip) const {
        return valid() && ip.valid() && (ip.value() & mask()) == (address_.value() & mask());
    }
    [[nodiscard]] std::string text() const;

    friend bool operator==(const Prefix&, const Prefix&) = default;

private:
    IPv4 address_;
    int bits_ = -1;
};

}  // namespace qms
