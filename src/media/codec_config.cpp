// Codec configuration records, read field by field against their own length.
#include "media/codec_config.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "media/byte_source.hpp"

namespace qms {

const char* chromaName(unsigned chromaFormat) {
    switch (chromaFormat) {
        case 0: return "4:0:0";
        case 1: return "4:2:0";
        case 2: return "4:2:2";
        case 3: return "4:4:4";
        default: return "";
    }
}

const char* chromaOfSubsampling(bool x, bool y) { return x && y ? "4:2:0" : x ? "4:2:2" : y ? "4:4:0" : "4:4:4"; }

namespace {

std::string avcProfileName(unsigned profile, unsigned constraints) {
    switch (profile) {
        case 66: return (constraints & 0x40) ? "Constrained Baseline" : "Baseline";
        case 77: return "Main";
        case 88: return "Extended";
        case 100: return "High";
        case 110: return (constraints & 0x10) ? "High 10 Intra" : "High 10";
        case 122: return (constraints & 0x10) ? "High 4:2:2 Intra" : "High 4:2:2";
        case 244: return "High 4:4:4 Predictive";
        case 44: return "CAVLC 4:4:4";
        default: return "";
    }
}

bool hasChromaFields(unsigned profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
        case 134: case 135:
            return true;
        default:
            return false;
    }
}

// The parameter set without its emulation prevention bytes (00 00 03 -> 00 00).
std::string unescapeNal(std::string_view nal) {
    std::string out;
    out.reserve(nal.size());
    int zeros = 0;
    for (char c : nal) {
        if (zeros >= 2 && c == '\x03') {
            zeros = 0;
            continue;
        }
        zeros = c == '\0' ? zeros + 1 : 0;
        out += c;
    }
    return out;
}

void skipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && !r.overrun(); ++j) {
        if (next != 0) next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// The chroma format, bit depth and cropped picture size of a sequence parameter set (its NAL
// header first), every field read in order as a decoder reads it; false where one is out of its
// range, the set ends early or the cropping takes more than the picture.
bool readSps(std::string_view nal, VideoFacts& video) {
    const std::string sps = unescapeNal(nal);
    if (sps.size() < 4 || (u8(sps, 0) & 0x1f) != 7) return false;
    BitReader r(std::string_view(sps).substr(1));  // past the NAL header
    const unsigned profile = r.bits(8);
    r.skip(16);  // constraint flags and level
    if (r.ue() > 31) return false;  // seq_parameter_set_id
    unsigned chroma = 1, depth = 8;
    bool separatePlanes = false;
    if (hasChromaFields(profile)) {
        chroma = r.ue();
        if (chroma > 3) return false;
        if (chroma == 3) separatePlanes = r.bits(1);
        depth = r.ue() + 8;
        if (depth > 14 || r.ue() > 6) return false;  // luma and chroma bit depths
        r.skip(1);  // qpprime_y_zero_transform_bypass_flag
        if (r.bits(1)) {  // seq_scaling_matrix_present_flag
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                if (r.bits(1)) skipScalingList(r, i < 6 ? 16 : 64);
            }
        }
    }
    if (r.ue() > 12) return false;  // log2_max_frame_num_minus4
    const unsigned orderType = r.ue();
    if (orderType == 0) {
        if (r.ue() > 12) return false;  // log2_max_pic_order_cnt_lsb_minus4
    } else if (orderType == 1) {
        r.skip(1);
        (void)r.se();
        (void)r.se();
        const unsigned cycle = r.ue();
        if (cycle > 255) return false;
        for (unsigned i = 0; i < cycle && !r.overrun(); ++i) (void)r.se();
    } else if (orderType != 2) {
        return false;
    }
    (void)r.ue();  // max_num_ref_frames
    r.skip(1);     // gaps_in_frame_num_value_allowed_flag
    const std::uint64_t widthInBlocks = std::uint64_t(r.ue()) + 1, heightInUnits = std::uint64_t(r.ue()) + 1;
    const bool framesOnly = r.bits(1);
    if (!framesOnly) r.skip(1);  // mb_adaptive_frame_field_flag
    r.skip(1);                   // direct_8x8_inference_flag
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
    if (r.bits(1)) {
        left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
    }
    if (r.overrun()) return false;
    const std::uint64_t width = widthInBlocks * 16, height = (framesOnly ? 1 : 2) * heightInUnits * 16;
    const unsigned arrayType = separatePlanes ? 0 : chroma;
    const std::uint64_t unitX = arrayType == 1 || arrayType == 2 ? 2 : 1;
    const std::uint64_t unitY = (arrayType == 1 ? 2 : 1) * (framesOnly ? 1 : 2);
    if ((left + right) * unitX >= width || (top + bottom) * unitY >= height) return false;
    video.chroma = chromaName(chroma);
    video.bitDepth = static_cast<int>(depth);
    video.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(width - (left + right) * unitX, UINT32_MAX));
    video.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(height - (top + bottom) * unitY, UINT32_MAX));
    return true;
}

}  // namespace

bool readAvcSps(std::string_view nal, VideoFacts& video) {
    if (nal.size() < 4) return false;
    video.profile = avcProfileName(u8(nal, 1), u8(nal, 2));
    return readSps(nal, video);
}

bool readMpegVideoSequence(std::string_view b, VideoFacts& video) {
    if (b.size() < 12 || b.substr(0, 4) != std::string_view("\0\0\x01\xB3", 4)) return false;
    const std::uint32_t width = be24(b, 4) >> 12, height = be24(b, 4) & 0xFFF;
    if (width == 0 || height == 0) return false;
    video.width = width;
    video.height = height;
    // The extension follows the header and its quantiser matrices, if any: looked for close by.
    const std::size_t extension = b.find(std::string_view("\0\0\x01\xB5", 4), 12);
    const bool mpeg2 = extension != std::string_view::npos && extension + 4 < b.size() && (u8(b, extension + 4) >> 4) == 1;
    video.codec = mpeg2 ? "mpeg2video" : "mpeg1video";
    video.chroma = "4:2:0";
    if (mpeg2 && extension + 6 < b.size()) video.chroma = chromaName((u8(b, extension + 5) >> 1) & 3);
    return true;
}

bool readAvcConfig(std::string_view b, VideoFacts& video) {
    if (b.size() < 7) return false;
    const unsigned profile = u8(b, 1);
    video.profile = avcProfileName(profile, u8(b, 2));
    std::size_t at = 5;
    const unsigned spsCount = u8(b, at) & 0x1f;
    ++at;
    for (unsigned i = 0; i < spsCount; ++i) {
        if (at + 2 > b.size()) return false;
        const std::size_t length = be16(b, at);
        at += 2;
        if (at + length > b.size()) return false;
        if (i == 0 && !readSps(b.substr(at, length), video)) return false;
        at += length;
    }
    if (spsCount > 0) return true;
    // No set in the record (an avc3 stream carries them in its samples): the record's own
    // extension says the chroma and depth of the high profiles, and the rest are 8-bit 4:2:0.
    if (!hasChromaFields(profile)) {
        video.chroma = "4:2:0";
        video.bitDepth = 8;
        return true;
    }
    if (at >= b.size()) return true;
    const unsigned ppsCount = u8(b, at++);
    for (unsigned i = 0; i < ppsCount; ++i) {
        if (at + 2 > b.size()) return true;
        at += 2 + be16(b, at);
    }
    if (at + 2 <= b.size()) {
        video.chroma = chromaName(u8(b, at) & 3);
        video.bitDepth = static_cast<int>((u8(b, at + 1) & 7) + 8);
    }
    return true;
}

void readHevcConfig(std::string_view b, VideoFacts& video) {
    if (b.size() < 23) return;
    switch (u8(b, 1) & 0x1f) {
        case 1: video.profile = "Main"; break;
        case 2: video.profile = "Main 10"; break;
        case 3: video.profile = "Main Still Picture"; break;
        case 4: video.profile = "Rext"; break;
        default: break;
    }
    video.chroma = chromaName(u8(b, 16) & 3);
    video.bitDepth = static_cast<int>((u8(b, 17) & 7) + 8);
}

void readAv1Config(std::string_view b, VideoFacts& video) {
    if (b.size() < 4 || (u8(b, 0) & 0x80) == 0) return;
    switch (u8(b, 1) >> 5) {
        case 0: video.profile = "Main"; break;
        case 1: video.profile = "High"; break;
        case 2: video.profile = "Professional"; break;
        default: break;
    }
    const unsigned flags = u8(b, 2);
    const bool high = flags & 0x40, twelve = flags & 0x20, mono = flags & 0x10;
    const bool subX = flags & 0x08, subY = flags & 0x04;
    video.bitDepth = high ? (twelve ? 12 : 10) : 8;
    video.chroma = mono ? "4:0:0" : chromaOfSubsampling(subX, subY);
}

void readVpConfig(std::string_view b, VideoFacts& video) {
    if (b.size() < 3) return;
    video.profile = "Profile " + std::to_string(u8(b, 0));
    video.bitDepth = static_cast<int>(u8(b, 2) >> 4);
    const unsigned subsampling = (u8(b, 2) >> 1) & 7;
    video.chroma = subsampling <= 1 ? "4:2:0" : subsampling == 2 ? "4:2:2" : subsampling == 3 ? "4:4:4" : "";
}

void readVp9Frame(std::string_view frame, VideoFacts& video) {
    BitReader r(frame);
    if (r.bits(2) != 2) return;  // frame marker
    const unsigned low = r.bits(1), high = r.bits(1);
    const unsigned profile = (high << 1) | low;
    if (profile == 3) r.skip(1);
    if (r.bits(1) == 1) return;  // shows an earlier frame: no header to read
    const unsigned frameType = r.bits(1);
    r.skip(2);  // show_frame, error_resilient_mode
    if (frameType != 0) return;  // not a key frame
    if (r.bits(24) != 0x498342) return;  // sync code
    unsigned depth = 8;
    if (profile >= 2) depth = r.bits(1) ? 12 : 10;
    const unsigned colorSpace = r.bits(3);
    std::string chroma = "4:2:0";
    if (colorSpace != 7) {
        r.skip(1);  // color_range
        if (profile == 1 || profile == 3) {
            const bool x = r.bits(1), y = r.bits(1);
            chroma = chromaOfSubsampling(x, y);
        }
    } else {
        chroma = "4:4:4";
    }
    if (r.overrun()) return;
    video.profile = "Profile " + std::to_string(profile);
    video.bitDepth = static_cast<int>(depth);
    video.chroma = chroma;
}

namespace {

// An expandable descriptor length: up to four bytes of seven bits each.
bool descriptorLength(std::string_view b, std::size_t& at, std::size_t& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= b.size()) return false;
        const unsigned byte = u8(b, at++);
        length = (length << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) return true;
    }
    return true;
}

}  // namespace

void readEsDescriptor(std::string_view b, std::string& codec, std::string& aacProfile) {
    std::size_t at = 0, length = 0;
    if (at >= b.size() || u8(b, at++) != 0x03 || !descriptorLength(b, at, length)) return;
    if (at + 3 > b.size()) return;
    const unsigned flags = u8(b, at + 2);
    at += 3;
    if (flags & 0x80) at += 2;                            // dependsOn_ES_ID
    if (flags & 0x40 && at < b.size()) at += 1 + u8(b, at);  // URL
    if (flags & 0x20) at += 2;                            // OCR_ES_Id
    if (at >= b.size() || u8(b, at++) != 0x04 || !descriptorLength(b, at, length)) return;
    if (at + 13 > b.size()) return;
    const unsigned objectType = u8(b, at);
    const std::size_t configEnd = at + length;
    at += 13;
    switch (objectType) {
        case 0x40: case 0x66: case 0x67: case 0x68: codec = "aac"; break;
        case 0x69: case 0x6b: codec = "mp3"; break;
        case 0x20: codec = "mpeg4"; break;
        case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: codec = "mpeg2video"; break;
        case 0x6a: codec = "mpeg1video"; break;
        case 0x6c: codec = "mjpeg"; break;
        case 0xa5: codec = "ac3"; break;
        case 0xa6: codec = "eac3"; break;
        case 0xa9: codec = "dts"; break;
        case 0xad: codec = "opus"; break;
        case 0xdd: codec = "vorbis"; break;
        default: return;
    }
    if (codec != "aac") return;
    if (objectType != 0x40) {
        aacProfile = objectType == 0x66 ? "Main" : "LC";
        return;
    }
    // The AudioSpecificConfig: its object type, and an explicit SBR or PS marking.
    if (at >= b.size() || at >= configEnd || u8(b, at++) != 0x05 || !descriptorLength(b, at, length)) return;
    BitReader r(b.substr(at, std::min(length, b.size() - at)));
    unsigned type = r.bits(5);
    if (type == 31) type = 32 + r.bits(6);
    if (!r.overrun()) aacProfile = aacProfileName(type);
}

std::string aacProfileName(unsigned objectType) {
    switch (objectType) {
        case 1: return "Main";
        case 2: return "LC";
        case 5: return "HE-AAC";
        case 29: return "HE-AACv2";
        default: return "";
    }
}

}  // namespace qms
