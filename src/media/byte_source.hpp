// A file under probe: its size, positioned reads, and a budget of bytes. Every parser reads
// through it, so no file, however its size fields lie, makes the probe read or hold much.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace qms {

// Reads up to out.size() bytes at `offset`, gives how many it read (fewer at the end of the file).
using ReadAt = std::function<Result<std::size_t>(std::uint64_t offset, std::span<char> out)>;

// How many bytes a probe may read of one file, and the most it reads at once.
inline constexpr std::size_t kProbeBudget = 1024 * 1024;
inline constexpr std::size_t kProbeMaxRead = 64 * 1024;
// What a source says when its budget is spent: a limit of this server, not a fault of the file.
inline constexpr std::string_view kBudgetSpent = "it needs more reading than a probe may do";

class ByteSource {
public:
    ByteSource(ReadAt read, std::uint64_t size, std::size_t budget = kProbeBudget)
        : read_(std::move(read)), size_(size), budget_(budget), left_(budget) {}

    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Exactly `n` bytes (n <= kProbeMaxRead) at `offset`, or "" with `failed()` set when the file
    // ends before them (it shrank), a read fails, or the budget is spent (`overBudget()`).
    [[nodiscard]] std::string bytes(std::uint64_t offset, std::size_t n);
    // Up to `n` bytes at `offset`, fewer where the file ends.
    [[nodiscard]] std::string upTo(std::uint64_t offset, std::size_t n);
    [[nodiscard]] bool failed() const { return !why_.empty(); }
    [[nodiscard]] bool overBudget() const { return overBudget_; }
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] std::size_t spent() const { return budget_ - left_; }

private:
    ReadAt read_;
    std::uint64_t size_;
    std::size_t budget_;
    std::size_t left_;
    std::string why_;
    bool overBudget_ = false;
};

// Big-endian and little-endian integers from bytes the caller has checked are there.
[[nodiscard]] std::uint32_t be16(std::string_view b, std::size_t at);
[[nodiscard]] std::uint32_t be24(std::string_view b, std::size_t at);
[[nodiscard]] std::uint32_t be32(std::string_view b, std::size_t at);
[[nodiscard]] std::uint64_t be64(std::string_view b, std::size_t at);
[[nodiscard]] std::uint32_t le16(std::string_view b, std::size_t at);
[[nodiscard]] std::uint32_t le24(std::string_view b, std::size_t at);
[[nodiscard]] std::uint32_t le32(std::string_view b, std::size_t at);
[[nodiscard]] std::uint64_t le64(std::string_view b, std::size_t at);
[[nodiscard]] inline std::uint8_t u8(std::string_view b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

// Bits most significant first, with Exp-Golomb codes (H.264 parameter sets, VP9 frame headers).
// Reading past the end gives zeros and sets `overrun`.
class BitReader {
public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint32_t bits(int n);
    [[nodiscard]] std::uint32_t ue();
    [[nodiscard]] std::int32_t se();
    void skip(int n) { (void)bits(n); }
    [[nodiscard]] bool overrun() const { return overrun_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;  // in bits
    bool overrun_ = false;
};

}  // namespace qms
