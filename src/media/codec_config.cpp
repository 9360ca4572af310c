// Codec configuration records, read field by field against their own length.
#include "media/codec_config.hpp"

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

// The chroma format and bit depth in a sequence parameter set (its NAL header first).
bool readSps(std::string_view nal, VideoFacts& video) {
    const std::string sps = unescapeNal(nal);
    if (sps.size() < 4) return false;
    BitReader r(std::string_view(sps).substr(1));  // past the NAL header
    const unsigned profile = r.bits(8);
    r.skip(16);  // constraint flags and level
    (void)r.ue();  // seq_parameter_set_id
    unsigned chroma = 1, depth = 8;
    if (hasChromaFields(profile)) {
        chroma = r.ue();
        if (chroma == 3) r.skip(1);  // separate_colour_plane_flag
        depth = r.ue() + 8;
    }
    if (r.overrun() || chroma > 3 || depth > 16) return false;
    video.chroma = chromaName(chroma);
    video.bitDepth = static_cast<int>(depth);
    return true;
}

}  // namespace

void readAvcConfig(std::string_view b, VideoFacts& video) {
    if (b.size() < 7) return;
    const unsigned profile = u8(b, 1);
    video.profile = avcProfileName(profile, u8(b, 2));
    std::size_t at = 5;
    const unsigned spsCount = u8(b, at) & 0x1f;
    ++at;
    bool read = false;
    for (unsigned i = 0; i < spsCount; ++i) {
        if (at + 2 > b.size()) return;
        const std::size_t length = be16(b, at);
        at += 2;
        if (at + length > b.size()) return;
        if (i == 0) read = readSps(b.substr(at, length), video);
        at += length;
    }
    if (at >= b.size()) return;
    const unsigned ppsCount = u8(b, at++);
    for (unsigned i = 0; i < ppsCount; ++i) {
        if (at + 2 > b.size()) return;
        at += 2 + be16(b, at);
    }
    // The record's own extension, for the high profiles, where the set could not be read.
    if (!read && hasChromaFields(profile) && at + 2 <= b.size()) {
        video.chroma = chromaName(u8(b, at) & 3);
        video.bitDepth = static_cast<int>((u8(b, at + 1) & 7) + 8);
    } else if (!read && !hasChromaFields(profile)) {
        video.chroma = "4:2:0";
        video.bitDepth = 8;
    }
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
    video.chroma = mono ? "4:0:0" : subX && subY ? "4:2:0" : subX ? "4:2:2" : "4:4:4";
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
            const unsigned x = r.bits(1), y = r.bits(1);
            chroma = x && y ? "4:2:0" : x ? "4:2:2" : y ? "4:4:0" : "4:4:4";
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
    if (r.overrun()) return;
    switch (type) {
        case 1: aacProfile = "Main"; break;
        case 2: aacProfile = "LC"; break;
        case 5: aacProfile = "HE-AAC"; break;
        case 29: aacProfile = "HE-AACv2"; break;
        default: break;
    }
}

}  // namespace qms
