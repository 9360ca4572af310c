// The frame headers of MPEG audio (layers 1 to 3: MP3 and MP2) and of ADTS (AAC as a stream of
// its own frames): what one 4- or 7-byte header says, checked against what the standards allow.
// Used for sound files on their own and for the first frame of a track in another container.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qms {

struct MpegAudioFrame {
    int layer = 0;            // 1, 2 or 3
    bool mpeg1 = true;        // false: MPEG-2 or 2.5 (the low sample rates)
    unsigned bitrateKbps = 0;
    unsigned sampleRate = 0;
    bool mono = false;
    std::uint32_t length = 0;          // of the whole frame in bytes, header included
    std::uint32_t samples = 0;         // per frame
    // ffprobe's name for the codec: "mp1", "mp2" or "mp3".
    [[nodiscard]] std::string codec() const;
    // What the header combines that the layer does not allow ("mono at 384 kb/s"), or "".
    [[nodiscard]] std::string notAllowed() const;
};

// The header at the start of `b` (at least 4 bytes); nothing when it is not one: no sync, a
// reserved version, layer, rate or emphasis, or a free-format rate (no length to check).
[[nodiscard]] std::optional<MpegAudioFrame> readMpegAudioHeader(std::string_view b);

struct AdtsFrame {
    unsigned objectType = 0;  // the AAC object type (profile + 1)
    unsigned sampleRate = 0;
    std::uint32_t length = 0;  // of the whole frame in bytes, header included
};

// The ADTS header at the start of `b` (at least 7 bytes); nothing when it is not one.
[[nodiscard]] std::optional<AdtsFrame> readAdtsHeader(std::string_view b);

// The length of an ID3v2 tag at the start of `b` (at least 10 bytes), its header and footer
// included; 0 when `b` does not start with one.
[[nodiscard]] std::uint64_t id3v2Length(std::string_view b);

}  // namespace qms
