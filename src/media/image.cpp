// Pictures by their signature, their pixel size, and whether a browser's decoder would take their
// header at all: PNG's IHDR, GIF's screen, WebP's chunks up to a frame, BMP's header, an icon's
// first entry, and for JPEG the markers walked up to the frame header (SOF), whose coding must be
// one browsers decode. An SVG drawing is text: known by its first element.
#include "media/formats.hpp"

#include <algorithm>

#include "support/format.hpp"

namespace qms {

namespace {

void setSize(MediaFacts& facts, std::uint32_t width, std::uint32_t height) {
    // Named as ffprobe names the picture codecs.
    facts.video = VideoFacts{facts.container == "jpeg" ? "mjpeg" : facts.container, "", 0, "", width, height};
}

// The frame header markers: C0 baseline, C1 extended and C2 progressive Huffman coding are what
// browsers decode; C3 lossless, C5 to C7 differential, and C9 to CF arithmetic coding they do not.
bool isFrameHeader(unsigned marker) { return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC; }
bool browsersDecode(unsigned marker) { return marker <= 0xC2; }

void readJpegFrame(FormatReader& r, unsigned marker, std::string_view sof) {
    const unsigned precision = u8(sof, 0);
    setSize(r.facts, be16(sof, 3), be16(sof, 1));
    r.facts.video->bitDepth = static_cast<int>(precision);
    if (!browsersDecode(marker)) {
        r.fail(marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF
                   ? "it is a lossless JPEG, which browsers cannot show"
                   : "its JPEG coding (arithmetic or differential) is one browsers cannot show");
    } else if (precision != 8) {
        r.fail(fmt::format("it is a {}-bit JPEG, which browsers cannot show", precision));
    } else if (be16(sof, 1) == 0 || be16(sof, 3) == 0) {
        r.fail("its JPEG header gives no picture size");
    }
}

void probeJpeg(ByteSource& source, MediaFacts& facts) {
    FormatReader r{source, facts};
    std::uint64_t at = 2;
    int markers = 0;
    for (; markers < kMaxChildren && at + 4 <= source.size(); ++markers) {
        const std::string head = source.bytes(at, 4);
        if (head.empty()) return (void)r.lost();
        if (u8(head, 0) != 0xFF) return (void)r.fail("a JPEG marker is not where one should be");
        const unsigned marker = u8(head, 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image, or the scan before any frame header
        const std::uint32_t length = be16(head, 2);
        if (length < 2) return (void)r.fail("a JPEG segment is shorter than its own length field");
        if (isFrameHeader(marker)) {
            if (length < 8) return (void)r.fail("its JPEG frame header is cut short");
            const std::string sof = source.bytes(at + 4, 5);
            if (sof.empty()) return (void)r.lost();
            return readJpegFrame(r, marker, sof);
        }
        at += 2 + length;
    }
    if (markers == kMaxChildren) r.stop("it has more JPEG segments than are read before its frame header");
    else r.fail("it has no JPEG frame header");
}

// The bit depths PNG allows for each colour type.
bool validPngDepth(unsigned colourType, unsigned depth) {
    switch (colourType) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2: case 4: case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

void probePng(std::string_view head, MediaFacts& facts) {
    if (head.size() < 33 || head.substr(12, 4) != "IHDR") {
        facts.unreadable = "its PNG header is missing";
        return;
    }
    const std::uint32_t width = be32(head, 16), height = be32(head, 20);
    setSize(facts, width, height);
    if (be32(head, 8) != 13) {
        facts.unreadable = "its PNG header has the wrong length";
    } else if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
        facts.unreadable = "its PNG header gives an impossible picture size";
    } else if (!validPngDepth(u8(head, 25), u8(head, 24)) || u8(head, 26) != 0 || u8(head, 27) != 0 || u8(head, 28) > 1) {
        facts.unreadable = "its PNG header names a format PNG does not have";
    } else {
        facts.video->bitDepth = u8(head, 24);
    }
}

// WebP's chunks, in order, up to the first that holds a picture: a plain frame (VP8 or VP8L),
// whose own header must be whole, or, in an extended file (VP8X), an animation frame.
void probeWebp(ByteSource& source, std::string_view head, MediaFacts& facts) {
    FormatReader r{source, facts};
    const std::uint64_t riffEnd = std::uint64_t(le32(head, 4)) + 8;
    if (riffEnd > source.size()) return (void)r.fail("its WebP data runs past the end of the file");
    std::uint64_t at = 12;
    for (int chunks = 0; chunks < kMaxChildren; ++chunks) {
        if (at + 8 > riffEnd) return (void)r.fail("it has no WebP picture");
        const std::string chunk = source.upTo(at, 30);
        if (chunk.size() < 8) return (void)r.lost();
        const std::string_view name = std::string_view(chunk).substr(0, 4);
        const std::uint64_t length = le32(chunk, 4);
        if (length > riffEnd - at - 8) return (void)r.fail("a WebP chunk runs past the end of the file");
        if (name == "VP8 ") {
            // A key frame's tag, its start code, then the 14-bit sizes.
            if (length < 10 || chunk.size() < 18 || (u8(chunk, 8) & 1) != 0 || chunk.substr(11, 3) != "\x9d\x01\x2a") {
                return (void)r.fail("its WebP frame header is not valid");
            }
            if (!facts.video) setSize(facts, le16(chunk, 14) & 0x3fff, le16(chunk, 16) & 0x3fff);
            return;
        }
        if (name == "VP8L") {
            if (length < 5 || chunk.size() < 13 || u8(chunk, 8) != 0x2f) return (void)r.fail("its WebP frame header is not valid");
            const std::uint32_t bits = le32(chunk, 9);
            if (!facts.video) setSize(facts, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
            return;
        }
        if (name == "VP8X" && chunk.size() >= 18 && !facts.video) setSize(facts, le24(chunk, 12) + 1, le24(chunk, 15) + 1);
        if (name == "ANMF") return;
        at += 8 + length + (length & 1);
    }
    r.stop("it has more WebP chunks than are read before its picture");
}

// BMP's header: the old core header gives 16-bit sizes, every later one 32-bit signed sizes,
// where a negative height means the rows run top down.
void probeBmp(std::string_view head, MediaFacts& facts) {
    const std::uint32_t headerSize = le32(head, 14);
    if (headerSize == 12) {
        setSize(facts, le16(head, 18), le16(head, 20));
    } else if (headerSize == 16 || headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
               headerSize == 108 || headerSize == 124) {
        const auto width = static_cast<std::int32_t>(le32(head, 18)), height = static_cast<std::int32_t>(le32(head, 22));
        const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
        setSize(facts, static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::min<std::int64_t>(rows, UINT32_MAX)));
        if (width <= 0) facts.video->width = 0;
    } else {
        facts.unreadable = "its BMP header is of a kind no browser reads";
        return;
    }
    if (facts.video->width == 0 || facts.video->height == 0) facts.unreadable = "its BMP header gives an impossible picture size";
}

// TIFF's first directory: its ImageWidth and ImageLength entries, in the file's byte order.
void probeTiff(ByteSource& source, std::string_view head, MediaFacts& facts) {
    // The header is 8 bytes: its byte order, 42, and where its first directory is.
    if (head.size() < 8) {
        facts.unreadable = "its TIFF header is cut short";
        return;
    }
    const bool big = head[0] == 'M';
    auto u16 = [big](std::string_view b, std::size_t at) { return big ? be16(b, at) : le16(b, at); };
    auto u32 = [big](std::string_view b, std::size_t at) { return big ? be32(b, at) : le32(b, at); };
    const std::uint64_t directory = u32(head, 4);
    const std::string count = source.upTo(directory, 2);
    if (count.size() < 2) return;
    const std::size_t entries = std::min<std::size_t>(u16(count, 0), 256);
    const std::string table = source.upTo(directory + 2, entries * 12);
    std::uint32_t width = 0, height = 0;
    for (std::size_t at = 0; at + 12 <= table.size(); at += 12) {
        const unsigned tag = u16(table, at), type = u16(table, at + 2);
        const std::uint32_t value = type == 3 ? u16(table, at + 8) : u32(table, at + 8);
        if (tag == 256) width = value;
        if (tag == 257) height = value;
    }
    setSize(facts, width, height);
}

// An icon's directory, whose first entry must be whole and point inside the file: four bytes of
// signature are too few to take a file for an icon on their own. Its size is the first entry's
// (0 for 256), its codec that of the picture the entry holds (PNG, else a BMP without its header).
bool probeIco(ByteSource& source, std::string_view head, MediaFacts& facts) {
    if (head.size() < 22 || head.substr(0, 4) != std::string_view("\0\0\x01\0", 4)) return false;
    const unsigned count = le16(head, 4), planes = le16(head, 10), bits = le16(head, 12);
    const std::uint64_t size = le32(head, 14), offset = le32(head, 18);
    const bool validBits = bits == 0 || bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (count == 0 || u8(head, 9) != 0 || planes > 1 || !validBits || size == 0 || offset < 6 + 16 * std::uint64_t(count)) {
        return false;
    }
    facts.container = "ico";
    if (offset + size > source.size()) {
        facts.truncated = true;
        return true;
    }
    const std::string picture = source.upTo(offset, 8);
    const bool png = picture == "\x89PNG\r\n\x1a\n";
    facts.video = VideoFacts{png ? "png" : "bmp", "", 0, "", u8(head, 6) == 0 ? 256u : u8(head, 6), u8(head, 7) == 0 ? 256u : u8(head, 7)};
    return true;
}

// A length of an SVG's width or height attribute in pixels: a number, with "px" or nothing after it;
// 0 for one in other units (%, em, mm), which only a renderer resolves.
std::uint32_t svgPixels(std::string_view tag, std::string_view name) {
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        if (at == 0 || std::string_view(" \t\r\n").find(tag[at - 1]) == std::string_view::npos) continue;
        std::size_t v = at + name.size();
        while (v < tag.size() && (tag[v] == ' ' || tag[v] == '=')) ++v;
        if (v >= tag.size() || (tag[v] != '"' && tag[v] != '\'')) continue;
        const std::size_t close = tag.find(tag[v], v + 1);
        if (close == std::string_view::npos) return 0;
        const std::string_view value = tag.substr(v + 1, close - v - 1);
        std::uint64_t pixels = 0;
        std::size_t digits = 0;
        // Every digit counts: a drawing ten digits wide is larger than any browser draws, however
        // many more follow (held at the largest size there is, not wrapped).
        while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
            pixels = std::min<std::uint64_t>(pixels * 10 + static_cast<unsigned>(value[digits++] - '0'), UINT32_MAX);
        }
        const std::string_view unit = value.substr(digits);
        const bool plain = unit.empty() || unit == "px" || (unit.starts_with('.') && unit.find_first_not_of("0123456789.") == std::string_view::npos);
        return digits > 0 && plain ? static_cast<std::uint32_t>(pixels) : 0;
    }
    return 0;
}

// Whether the text starts, after a byte order mark, blanks, an XML declaration, comments and a
// document type, with an <svg> element; its size when its start tag gives one in pixels.
bool probeSvg(std::string_view text, MediaFacts& facts) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (int parts = 0; parts < 64; ++parts) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) return false;
        text.remove_prefix(start);
        auto skipPast = [&](std::string_view end) {
            const std::size_t at = text.find(end);
            if (at == std::string_view::npos) return false;
            text.remove_prefix(at + end.size());
            return true;
        };
        if (text.starts_with("<?")) {
            if (!skipPast("?>")) return false;
        } else if (text.starts_with("<!--")) {
            if (!skipPast("-->")) return false;
        } else if (text.starts_with("<!DOCTYPE") || text.starts_with("<!doctype")) {
            const std::size_t close = text.find('>'), subset = text.find('[');
            if (!skipPast(subset < close ? "]>" : ">")) return false;
        } else {
            if (!text.starts_with("<svg") || text.size() <= 4 || std::string_view(" \t\r\n>/").find(text[4]) == std::string_view::npos) {
                return false;
            }
            facts.container = "svg";
            const std::string_view tag = text.substr(0, text.find('>'));
            const std::uint32_t width = svgPixels(tag, "width"), height = svgPixels(tag, "height");
            if (width > 0 && height > 0) facts.video = VideoFacts{"svg", "", 0, "", width, height};
            return true;
        }
    }
    return false;
}

}  // namespace

bool probeImage(ByteSource& source, std::string_view head, MediaFacts& facts) {
    facts.image = true;
    if (head.size() >= 8 && head.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
        facts.container = "png";
        probePng(head, facts);
        return true;
    }
    if (head.size() >= 3 && head.substr(0, 3) == "\xFF\xD8\xFF") {
        facts.container = "jpeg";
        probeJpeg(source, facts);
        return true;
    }
    if (head.size() >= 10 && (head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a")) {
        facts.container = "gif";
        setSize(facts, le16(head, 6), le16(head, 8));
        return true;
    }
    if (head.size() >= 16 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP") {
        facts.container = "webp";
        probeWebp(source, head, facts);
        return true;
    }
    if (head.size() >= 26 && head.substr(0, 2) == "BM") {
        facts.container = "bmp";
        probeBmp(head, facts);
        return true;
    }
    if (head.size() >= 4 && (head.substr(0, 4) == std::string_view("II*\0", 4) || head.substr(0, 4) == std::string_view("MM\0*", 4))) {
        facts.container = "tiff";
        probeTiff(source, head, facts);
        return true;
    }
    if (probeIco(source, head, facts)) return true;
    if (!head.empty() && std::string_view("<\xEF \t\r\n").find(head[0]) != std::string_view::npos && probeSvg(source.upTo(0, 4096), facts)) {
        return true;
    }
    facts.image = false;
    return false;
}

}  // namespace qms
