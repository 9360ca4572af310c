// JPEG XL pictures, as a bare codestream or in their box container: the picture size from the
// codestream's size header, which packs its fields least significant bit first.
#include "media/formats.hpp"

namespace qms {

namespace {

constexpr std::string_view kCodestream("\xFF\x0A", 2);
constexpr std::string_view kContainer("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12);

// Bits least significant first; past the end gives zeros and sets `overrun`.
class LowBits {
public:
    explicit LowBits(std::string_view b) : b_(b) {}
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_) {
            if (pos_ / 8 >= b_.size()) {
                overrun = true;
                continue;
            }
            v |= std::uint32_t((u8(b_, pos_ / 8) >> (pos_ % 8)) & 1) << i;
        }
        return v;
    }
    bool overrun = false;

private:
    std::string_view b_;
    std::size_t pos_ = 0;
};

// One side of the picture: a small multiple of 8, or one of four widths of field.
std::uint32_t side(LowBits& r, bool small) {
    if (small) return (r.bits(5) + 1) * 8;
    static constexpr int widths[4] = {9, 13, 18, 30};
    return r.bits(widths[r.bits(2)]) + 1;
}

// The SizeHeader that follows the codestream's signature.
bool readSize(std::string_view codestream, MediaFacts& facts) {
    if (!codestream.starts_with(kCodestream)) return false;
    LowBits r(codestream.substr(2));
    const bool small = r.bits(1);
    const std::uint64_t height = side(r, small);
    const unsigned ratio = r.bits(3);
    static constexpr unsigned ratios[8][2] = {{1, 1}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
    const std::uint64_t width = ratio == 0 ? side(r, small) : height * ratios[ratio][0] / ratios[ratio][1];
    if (r.overrun) return false;
    facts.video = VideoFacts{"jpegxl", "", 0, "", static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX)),
                             static_cast<std::uint32_t>(height)};
    return true;
}

// The container's boxes up to the first that holds codestream: jxlc whole, or jxlp in parts
// (each after a 4-byte part number).
void readContainer(FormatReader& r) {
    std::uint64_t at = kContainer.size();
    for (int boxes = 0; boxes < kMaxChildren && at + 8 <= r.source.size(); ++boxes) {
        const std::string head = r.source.bytes(at, 8);
        if (head.empty()) return (void)r.lost();
        std::uint64_t size = be32(head, 0);
        if (size == 0) size = r.source.size() - at;
        if (size < 8 || size > r.source.size() - at) return (void)r.fail("a JPEG XL box runs past the end of the file");
        const std::string_view type = std::string_view(head).substr(4, 4);
        if (type == "jxlc" || type == "jxlp") {
            const std::uint64_t from = at + 8 + (type == "jxlp" ? 4 : 0);
            if (!readSize(r.source.upTo(from, 32), r.facts)) r.fail("its JPEG XL header is not valid");
            return;
        }
        at += size;
    }
    r.fail("it has no JPEG XL picture");
}

}  // namespace

bool probeJpegXl(ByteSource& source, std::string_view head, MediaFacts& facts) {
    FormatReader r{source, facts};
    if (head.starts_with(kCodestream)) {
        facts.container = "jxl";
        facts.image = true;
        if (!readSize(head.substr(0, std::min<std::size_t>(head.size(), 32)), facts)) r.fail("its JPEG XL header is not valid");
        return true;
    }
    if (head.starts_with(kContainer)) {
        facts.container = "jxl";
        facts.image = true;
        readContainer(r);
        return true;
    }
    return false;
}

}  // namespace qms
