// Bounded positioned reads and the integer readers every format shares.
#include "media/byte_source.hpp"

#include <algorithm>

#include "support/format.hpp"

namespace qms {

std::string ByteSource::upTo(std::uint64_t offset, std::size_t n) {
    if (failed() || offset >= size_) return {};
    n = static_cast<std::size_t>(std::min<std::uint64_t>({n, size_ - offset, kProbeMaxRead}));
    return bytes(offset, n);
}

std::string ByteSource::bytes(std::uint64_t offset, std::size_t n) {
    if (failed()) return {};
    if (n > kProbeMaxRead || n > left_) {
        why_ = kBudgetSpent;
        overBudget_ = true;
        return {};
    }
    if (offset > size_ || n > size_ - offset) {
        why_ = "it ends in the middle of its structure";
        return {};
    }
    std::string out(n, '\0');
    left_ -= n;
    auto got = read_(offset, std::span<char>(out.data(), n));
    if (!got) {
        why_ = got.error().message();
        return {};
    }
    if (*got != n) {
        // The file shrank while it was read (still being copied, or replaced).
        why_ = "it ends in the middle of its structure";
        return {};
    }
    return out;
}

std::uint32_t be16(std::string_view b, std::size_t at) { return (u8(b, at) << 8) | u8(b, at + 1); }
std::uint32_t be24(std::string_view b, std::size_t at) { return (u8(b, at) << 16) | be16(b, at + 1); }
std::uint32_t be32(std::string_view b, std::size_t at) { return (std::uint32_t(u8(b, at)) << 24) | be24(b, at + 1); }
std::uint64_t be64(std::string_view b, std::size_t at) { return (std::uint64_t(be32(b, at)) << 32) | be32(b, at + 4); }
std::uint32_t le16(std::string_view b, std::size_t at) { return u8(b, at) | (u8(b, at + 1) << 8); }
std::uint32_t le24(std::string_view b, std::size_t at) { return le16(b, at) | (u8(b, at + 2) << 16); }
std::uint32_t le32(std::string_view b, std::size_t at) { return le24(b, at) | (std::uint32_t(u8(b, at + 3)) << 24); }
std::uint64_t le64(std::string_view b, std::size_t at) { return le32(b, at) | (std::uint64_t(le32(b, at + 4)) << 32); }

std::uint32_t BitReader::bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        std::uint32_t bit = 0;
        if (pos_ / 8 < bytes_.size()) {
            bit = (u8(bytes_, pos_ / 8) >> (7 - pos_ % 8)) & 1;
        } else {
            overrun_ = true;
        }
        ++pos_;
        v = (v << 1) | bit;
    }
    return v;
}

std::uint32_t BitReader::ue() {
    int zeros = 0;
    while (bits(1) == 0) {
        if (overrun_ || ++zeros > 31) {
            overrun_ = true;
            return 0;
        }
    }
    if (zeros == 0) return 0;
    return ((1u << zeros) - 1) + bits(zeros);
}

std::int32_t BitReader::se() {
    const std::uint32_t k = ue();
    return (k & 1) ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
}

}  // namespace qms
