// MPEG audio and ADTS frame headers, field by field, with the tables of ISO/IEC 11172-3 and 13818-3.
#include "media/mpeg_audio.hpp"

#include "media/byte_source.hpp"
#include "support/format.hpp"

namespace qms {

namespace {

// Bit rates in kb/s by index 1 to 14: MPEG-1 layers 1, 2, 3, then MPEG-2 layer 1, layers 2 and 3.
constexpr unsigned kRates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr unsigned kSampleRates[3] = {44100, 48000, 32000};
constexpr unsigned kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

}  // namespace

std::string MpegAudioFrame::codec() const { return layer == 1 ? "mp1" : layer == 2 ? "mp2" : "mp3"; }

std::string MpegAudioFrame::notAllowed() const {
    // MPEG-1 layer 2 ties its rates to the channels (ISO/IEC 11172-3, 2.4.2.3): the lowest are for
    // one channel only, the highest for two; MPEG-2's low sample rates allow every pairing.
    if (layer != 2 || !mpeg1) return {};
    const bool monoOnly = bitrateKbps == 32 || bitrateKbps == 48 || bitrateKbps == 56 || bitrateKbps == 80;
    const bool stereoOnly = bitrateKbps >= 224;
    if (mono && stereoOnly) return fmt::format("mono at {} kb/s", bitrateKbps);
    if (!mono && monoOnly) return fmt::format("stereo at {} kb/s", bitrateKbps);
    return {};
}

std::optional<MpegAudioFrame> readMpegAudioHeader(std::string_view b) {
    if (b.size() < 4 || u8(b, 0) != 0xFF || (u8(b, 1) & 0xE0) != 0xE0) return std::nullopt;
    const unsigned version = (u8(b, 1) >> 3) & 3, layerBits = (u8(b, 1) >> 1) & 3;
    const unsigned rateIndex = u8(b, 2) >> 4, sampleIndex = (u8(b, 2) >> 2) & 3, padding = (u8(b, 2) >> 1) & 1;
    if (version == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3 || (u8(b, 3) & 3) == 2) {
        return std::nullopt;
    }
    MpegAudioFrame f;
    f.layer = static_cast<int>(4 - layerBits);
    f.mpeg1 = version == 3;
    const int table = f.mpeg1 ? f.layer - 1 : (f.layer == 1 ? 3 : 4);
    f.bitrateKbps = kRates[table][rateIndex - 1];
    f.sampleRate = kSampleRates[sampleIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    f.mono = (u8(b, 3) >> 6) == 3;
    const std::uint64_t bits = std::uint64_t(f.bitrateKbps) * 1000;
    if (f.layer == 1) {
        f.samples = 384;
        f.length = static_cast<std::uint32_t>((12 * bits / f.sampleRate + padding) * 4);
    } else {
        f.samples = f.layer == 3 && !f.mpeg1 ? 576 : 1152;
        f.length = static_cast<std::uint32_t>(f.samples / 8 * bits / f.sampleRate + padding);
    }
    return f;
}

std::optional<AdtsFrame> readAdtsHeader(std::string_view b) {
    if (b.size() < 7 || u8(b, 0) != 0xFF || (u8(b, 1) & 0xF6) != 0xF0) return std::nullopt;
    const unsigned rateIndex = (u8(b, 2) >> 2) & 0xF;
    if (rateIndex >= 13) return std::nullopt;
    AdtsFrame f;
    f.objectType = (u8(b, 2) >> 6) + 1;
    f.sampleRate = kAdtsRates[rateIndex];
    f.length = ((u8(b, 3) & 3u) << 11) | (u8(b, 4) << 3) | (u8(b, 5) >> 5);
    const std::uint32_t header = (u8(b, 1) & 1) ? 7 : 9;  // protection_absent, else a CRC follows
    if (f.length <= header) return std::nullopt;
    return f;
}

std::uint64_t id3v2Length(std::string_view b) {
    if (b.size() < 10 || b.substr(0, 3) != "ID3" || u8(b, 3) == 0xFF || u8(b, 4) == 0xFF) return 0;
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (u8(b, i) & 0x80) return 0;  // a tag's size is synchsafe: seven bits a byte
        size = (size << 7) | u8(b, i);
    }
    return 10 + size + ((u8(b, 5) & 0x10) ? 10 : 0);
}

}  // namespace qms
