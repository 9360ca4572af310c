// Pictures by their signature, and their pixel size: PNG's IHDR, GIF's screen, WebP's frame,
// BMP's header, and for JPEG the markers walked up to the frame header (SOF).
#include "media/formats.hpp"

namespace qms {

namespace {

void setSize(MediaFacts& facts, std::uint32_t width, std::uint32_t height) {
    // Named as ffprobe names the picture codecs.
    facts.video = VideoFacts{facts.container == "jpeg" ? "mjpeg" : facts.container, "", 0, "", width, height};
}

void probeJpeg(ByteSource& source, MediaFacts& facts) {
    std::uint64_t at = 2;
    for (int markers = 0; markers < kMaxChildren && at + 4 <= source.size(); ++markers) {
        const std::string head = source.bytes(at, 4);
        if (head.empty()) break;
        if (u8(head, 0) != 0xFF) {
            facts.unreadable = "a JPEG marker is not where one should be";
            return;
        }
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
        if (length < 2) {
            facts.unreadable = "a JPEG segment is shorter than its own length field";
            return;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const std::string sof = source.bytes(at + 4, 5);
            if (sof.empty()) break;
            setSize(facts, be16(sof, 3), be16(sof, 1));
            facts.video->bitDepth = u8(sof, 0);
            return;
        }
        at += 2 + length;
    }
    if (facts.unreadable.empty()) facts.unreadable = source.failed() ? source.why() : "it has no JPEG frame header";
}

}  // namespace

bool probeImage(ByteSource& source, std::string_view head, MediaFacts& facts) {
    facts.image = true;
    if (head.size() >= 8 && head.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
        facts.container = "png";
        if (head.size() >= 24 && head.substr(12, 4) == "IHDR") setSize(facts, be32(head, 16), be32(head, 20));
        else facts.unreadable = "its PNG header is missing";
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
    if (head.size() >= 30 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP") {
        facts.container = "webp";
        const std::string_view chunk = head.substr(12, 4);
        if (chunk == "VP8 ") {
            setSize(facts, le16(head, 26) & 0x3fff, le16(head, 28) & 0x3fff);
        } else if (chunk == "VP8L") {
            const std::uint32_t bits = le32(head, 21);
            setSize(facts, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
        } else if (chunk == "VP8X") {
            setSize(facts, le24(head, 24) + 1, le24(head, 27) + 1);
        }
        return true;
    }
    if (head.size() >= 26 && head.substr(0, 2) == "BM") {
        facts.container = "bmp";
        const auto height = static_cast<std::int32_t>(le32(head, 22));
        setSize(facts, le32(head, 18), static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height));
        return true;
    }
    if (head.size() >= 4 && (head.substr(0, 4) == std::string_view("II*\0", 4) || head.substr(0, 4) == std::string_view("MM\0*", 4))) {
        facts.container = "tiff";
        return true;
    }
    facts.image = false;
    return false;
}

}  // namespace qms
