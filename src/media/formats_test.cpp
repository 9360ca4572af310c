// WebM, Ogg and pictures built by hand, each table one family: what other muxers write, files cut
// short or padded, and headers no decoder would take, each judged as a browser would treat it.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "media/judgement.hpp"
#include "media/probe.hpp"
#include "media/probe_test_files.hpp"

namespace qms {
namespace {

using namespace qms::test;

struct Case {
    const char* name;
    std::string bytes;
    std::string extension;
    Plays plays;
    std::string reason;  // the first note's, "" when it plays
};

void judgeEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t read = 0;
        const MediaFacts f = probeBytes(c.bytes, c.bytes.size(), &read);
        EXPECT_LE(read, kProbeBudget);
        const Playability p = judgeMedia(f, c.extension);
        EXPECT_EQ(p.plays, c.plays);
        EXPECT_EQ(p.notes.empty() ? "" : p.notes[0].reason, c.reason);
    }
}

TEST(MatroskaProbe, WhatMuxersWriteAndWhatBrowsersRefuse) {
    const std::string vp8 = videoTrackEntry("V_VP8", 640, 360);
    // A live recording: a segment and clusters of unknown size, thousands of them.
    std::string live = ebmlHeader("webm") + "\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF" +
                       element(0x1549A966, uintElement(0x2AD7B1, 1000000)) + element(0x1654AE6B, vp8);
    for (int i = 0; i < 20000; ++i) live += std::string("\x1F\x43\xB6\x75\xFF", 5) + uintElement(0xE7, i) + element(0xA3, "\x81\0\0\x80" "f");
    const std::string whole = webm(vp8);
    const std::string encryption = element(0x6D80, element(0x6240, element(0x5035, uintElement(0x47E1, 5))));
    std::vector<Case> cases = {
        {"mkvmerge's and ffmpeg's WebM", whole, ".webm", Plays::yes, ""},
        {"GStreamer's DocType, padded with a zero", webm(vp8, 2, std::string("webm\0", 5)), ".webm", Plays::yes, ""},
        {"a live recording of clusters of unknown size", live, ".webm", Plays::yes, ""},
        {"cut short inside its segment", whole.substr(0, whole.size() - 6), ".webm", Plays::no,
         "incomplete: it is still being copied, or the copy was cut short"},
        {"cut short inside its tracks", whole.substr(0, 90), ".webm", Plays::no,
         "incomplete: it is still being copied, or the copy was cut short"},
        {"an encrypted video track", webm(videoTrackEntry("V_VP8", 640, 360, encryption)), ".webm", Plays::no,
         "it is protected (encrypted): no TV can play it from here"},
        {"a 4K VP9", webm(videoTrackEntry("V_VP9", 3840, 2160)), ".webm", Plays::check,
         "4K TVs only: the picture is 3840\u00d72160, more than a 1080p TV decodes"},
        {"VP8 at 7680×4320", webm(videoTrackEntry("V_VP8", 7680, 4320)), ".webm", Plays::no,
         "no TV plays it: the picture is 7680\u00d74320, more than even a 4K TV decodes"},
        {"a PixelWidth that fits no picture", webm(videoTrackEntry("V_VP8", std::uint64_t(1) << 40, 360)), ".webm", Plays::no,
         "its picture size (4294967295\u00d7360) is larger than any TV or browser shows"},
        {"an element larger than its parent", ebmlHeader("webm") + element(0x18538067, "\x16\x54\xAE\x6B\x88" "tracks"), ".webm",
         Plays::no, "unreadable: an element runs past its parent or the end of the file"},
    };
    judgeEach(cases);
    const MediaFacts infinite = probeBytes(webm(vp8, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(infinite.durationSeconds) << "no length rather than infinity";
    EXPECT_EQ(probeBytes(webm(vp8, 2)).durationSeconds, 2.0);
}

TEST(OggProbe, StreamsAndPages) {
    const std::string vorbis = std::string("\x01vorbis", 7) + le32s(0) + "\x01" + le32s(48000) + std::string(16, '\0');
    const std::string skeleton = std::string("fishead\0", 8) + std::string(56, '\0');
    std::string vp8Header = std::string("OVP80\x01\x01\x00", 8) + be16s(640) + be16s(360) + std::string(6, '\0') + be32s(25) + be32s(1);
    const std::string tail = oggPage(1, "audio", 96000 * 2, false);
    std::vector<Case> cases = {
        {"Vorbis", oggPage(1, vorbis) + tail, ".ogg", Plays::check, "sound only: it plays, but the TV shows no picture"},
        {"Skeleton and Vorbis", oggPage(2, skeleton) + oggPage(1, vorbis) + tail, ".ogg", Plays::check,
         "sound only: it plays, but the TV shows no picture"},
        {"VP8 in Ogg is a video", oggPage(3, vp8Header) + oggPage(3, "frame", std::uint64_t(50) << 32, false), ".ogv", Plays::yes, ""},
        {"Skeleton alone", oggPage(2, skeleton), ".ogg", Plays::no, "it holds no picture and no sound"},
        {"a page of another version", oggPage(1, vorbis, 0, true, 1) + tail, ".ogg", Plays::no,
         "unreadable: an Ogg page has a version no player reads"},
    };
    judgeEach(cases);
    const MediaFacts vp8 = probeBytes(oggPage(3, vp8Header) + oggPage(3, "frame", std::uint64_t(50) << 32, false));
    ASSERT_TRUE(vp8.video);
    EXPECT_EQ(vp8.video->codec, "vp8");
    EXPECT_EQ(vp8.video->width, 640u);
    EXPECT_EQ(vp8.durationSeconds, 2.0);
    EXPECT_FALSE(vp8.audio);
    const MediaFacts forever = probeBytes(oggPage(1, vorbis) + oggPage(1, "audio", std::uint64_t(1) << 63, false));
    EXPECT_FALSE(forever.durationSeconds) << "2^63 granules is no length to show";
}

std::string png(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8, std::uint8_t colour = 2, std::uint32_t length = 13) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32s(length) + "IHDR" + be32s(width) + be32s(height) + static_cast<char>(depth) +
           static_cast<char>(colour) + std::string(3, '\0') + std::string(4, '\0') + be32s(0) + "IEND" + std::string(4, '\0');
}
// A JPEG whose frame header is `marker` with `precision` bits.
std::string jpeg(std::uint8_t marker, std::uint32_t width, std::uint32_t height, std::uint8_t precision = 8) {
    return std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF", 9) + static_cast<char>(marker) + be16s(11) + static_cast<char>(precision) +
           be16s(height) + be16s(width) + "\x01\x01\x11\x00" + std::string("\xFF\xD9", 2);
}
std::string webp(std::string_view chunks, std::uint32_t riffExtra = 0) {
    return "RIFF" + le32s(static_cast<std::uint32_t>(4 + chunks.size() + riffExtra)) + "WEBP" + std::string(chunks);
}
std::string chunk(std::string_view name, std::string_view data) {
    return std::string(name) + le32s(static_cast<std::uint32_t>(data.size())) + std::string(data) + (data.size() % 2 ? "\0" : "");
}
std::string bmp(std::uint32_t headerSize, std::string_view sizes) {
    return "BM" + le32s(0) + le32s(0) + le32s(0) + le32s(headerSize) + std::string(sizes) + std::string(40, '\0');
}

TEST(PictureProbe, HeadersABrowserTakesAndOnesItDoesNot) {
    const std::string vp8Frame = std::string("\x10\x02\x00\x9d\x01\x2a", 6) + "\x80\x02\x68\x01" + std::string(10, '\0');
    const std::string vp8l = std::string("\x2f", 1) + le32s((639) | (359u << 14)) + std::string(10, '\0');
    std::vector<Case> cases = {
        {"a PNG", png(640, 360), ".png", Plays::yes, ""},
        {"a 16-bit grey PNG", png(640, 360, 16, 0), ".png", Plays::yes, ""},
        {"a PNG of 0×0", png(0, 0), ".png", Plays::no, "unreadable: its PNG header gives an impossible picture size"},
        {"an IHDR of 12 bytes", png(640, 360, 8, 2, 12), ".png", Plays::no, "unreadable: its PNG header has the wrong length"},
        {"a 4-bit RGB PNG", png(640, 360, 4, 2), ".png", Plays::no, "unreadable: its PNG header names a format PNG does not have"},
        {"a TIFF cut inside its header (where its first directory is)", std::string("II*\0\0", 5), ".tif", Plays::no,
         "unreadable: its TIFF header is cut short"},
        {"a baseline JPEG", jpeg(0xC0, 640, 360), ".jpg", Plays::yes, ""},
        {"a progressive JPEG", jpeg(0xC2, 640, 360), ".jpg", Plays::yes, ""},
        {"a lossless JPEG", jpeg(0xC3, 640, 360), ".jpg", Plays::no, "unreadable: it is a lossless JPEG, which browsers cannot show"},
        {"an arithmetic-coded JPEG", jpeg(0xC9, 640, 360), ".jpg", Plays::no,
         "unreadable: its JPEG coding (arithmetic or differential) is one browsers cannot show"},
        {"a 12-bit JPEG", jpeg(0xC1, 640, 360, 12), ".jpg", Plays::no, "unreadable: it is a 12-bit JPEG, which browsers cannot show"},
        {"a JPEG of 0×0", jpeg(0xC0, 0, 0), ".jpg", Plays::no, "unreadable: its JPEG header gives no picture size"},
        {"a lossy WebP", webp(chunk("VP8 ", vp8Frame)), ".webp", Plays::yes, ""},
        {"a lossless WebP", webp(chunk("VP8L", vp8l)), ".webp", Plays::yes, ""},
        {"an animated WebP", webp(chunk("VP8X", std::string("\x02\0\0\0\x7f\x02\0\x67\x01\0", 10)) + chunk("ANIM", std::string(6, '\0')) +
                                  chunk("ANMF", std::string(16, '\0') + chunk("VP8 ", vp8Frame))),
         ".webp", Plays::yes, ""},
        {"a WebP cut short", webp(chunk("VP8 ", vp8Frame)).substr(0, 30), ".webp", Plays::no,
         "unreadable: its WebP data runs past the end of the file"},
        {"a WebP chunk past its RIFF", "RIFF" + le32s(22) + "WEBP" + "VP8 " + le32s(1000) + vp8Frame.substr(0, 10), ".webp", Plays::no,
         "unreadable: a WebP chunk runs past the end of the file"},
        {"a WebP with no frame", webp(chunk("VP8X", std::string(10, '\0')) + chunk("EXIF", "exif")), ".webp", Plays::no,
         "unreadable: it has no WebP picture"},
        {"a BMP, top down", bmp(40, le32s(640) + le32s(static_cast<std::uint32_t>(-360))), ".jpg", Plays::check,
         "may not show: it is really a BMP picture, which many TVs cannot show"},
        {"a BMP core header", bmp(12, le32s(640 | (360u << 16))), ".jpg", Plays::check,
         "may not show: it is really a BMP picture, which many TVs cannot show"},
    };
    judgeEach(cases);
    const MediaFacts core = probeBytes(bmp(12, le32s(0xFFFF | (0x18u << 16)) + le32s(0x18000000)));
    ASSERT_TRUE(core.video);
    EXPECT_EQ(core.video->width, 65535u) << "a core header's sizes are 16-bit";
    EXPECT_EQ(core.video->height, 24u);
}

}  // namespace
}  // namespace qms

namespace qms {
namespace {

using namespace qms::test;

// An MPEG audio frame of `bytes` (header included): MPEG-1 unless `lowRates`, layer 2 or 3.
std::string mpegFrame(int layer, unsigned rateIndex, bool mono, std::size_t bytes, bool lowRates = false) {
    const char versionBits = lowRates ? 0x10 : 0x18;
    std::string f = {'\xFF', static_cast<char>(0xE0 | versionBits | ((4 - layer) << 1) | 1), static_cast<char>(rateIndex << 4 | 1 << 2),
                     static_cast<char>(mono ? 0xC0 : 0x00)};
    return f + std::string(bytes - 4, '\x55');
}
std::string id3(std::size_t size) {
    return std::string("ID3\x04\0\0", 6) + static_cast<char>(size >> 21 & 0x7F) + static_cast<char>(size >> 14 & 0x7F) +
           static_cast<char>(size >> 7 & 0x7F) + static_cast<char>(size & 0x7F) + std::string(size, '\0');
}
std::string riff(std::string_view form, std::string_view chunks, std::uint32_t extra = 0) {
    return "RIFF" + le32s(static_cast<std::uint32_t>(4 + chunks.size() + extra)) + std::string(form) + std::string(chunks);
}
std::string riffChunk(std::string_view id, std::string_view data) {
    return std::string(id) + le32s(static_cast<std::uint32_t>(data.size())) + std::string(data) + (data.size() % 2 ? "\0" : "");
}
std::string le16s(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
// Bytes written as a literal, zeros and all.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}
const std::string kSoundAlone = "sound only: it plays, but the TV shows no picture";

TEST(SoundProbe, FramesTagsAndWaves) {
    // MP2 at 48 kHz: 384 kb/s is 1152 bytes a frame, 192 kb/s 576.
    const std::string mp2Mono384 = mpegFrame(2, 14, true, 1152) + mpegFrame(2, 14, true, 1152);
    const std::string mp2Stereo192 = mpegFrame(2, 10, false, 576) + mpegFrame(2, 10, false, 576);
    const std::string mp3 = mpegFrame(3, 9, false, 384) + mpegFrame(3, 9, false, 384);  // 128 kb/s at 48 kHz
    const std::string adtsFrame = raw("\xFF\xF1\x4C\x80\x10\x1F\xFC") + std::string(121, '\x21');  // 48 kHz, 128 bytes
    // STREAMINFO: block sizes, frame sizes, then 48,000 Hz, one channel, 16 bits, 48,000 samples.
    const std::string flac = "fLaC" + raw("\x80\0\0\x22") + std::string(10, '\0') + raw("\x0B\xB8\x00\xF0\x00\x00\xBB\x80") +
                             std::string(16, '\0');
    const std::string fmt = le16s(1) + le16s(1) + le32s(48000) + le32s(96000) + le16s(2) + le16s(16);
    const std::string strh = std::string("vidsMJPG") + std::string(12, '\0') + le32s(1) + le32s(25) + le32s(0) + le32s(50) + std::string(20, '\0');
    const std::string strf = le32s(40) + le32s(640) + le32s(480) + le16s(1) + le16s(24) + "MJPG" + std::string(20, '\0');
    const std::string avi = riff("AVI ", riffChunk("LIST", "hdrl" + riffChunk("avih", std::string(56, '\0')) +
                                                              riffChunk("LIST", "strl" + riffChunk("strh", strh) + riffChunk("strf", strf))) +
                                             riffChunk("LIST", "movi"));
    std::vector<Case> cases = {
        {"MP2 at 384 kb/s for one channel", mp2Mono384, ".mp2", Plays::no,
         "its MP2 sound is at a rate MP2 does not allow (mono at 384 kb/s): browsers refuse it"},
        {"MP2 at 192 kb/s for two", mp2Stereo192, ".mp2", Plays::check, kSoundAlone},
        {"MP2 at 32 kb/s for two", mpegFrame(2, 1, false, 96) + mpegFrame(2, 1, false, 96), ".mp2", Plays::no,
         "its MP2 sound is at a rate MP2 does not allow (stereo at 32 kb/s): browsers refuse it"},
        {"MPEG-2's layer 2 ties no rate to its channels", mpegFrame(2, 14, true, 960, true) + mpegFrame(2, 14, true, 960, true), ".mp2",
         Plays::check, kSoundAlone},
        {"MP3 after a tag and encoder padding", id3(300) + std::string(40, '\0') + mp3, ".mp3", Plays::check, kSoundAlone},
        {"a lone frame header and no second frame", mpegFrame(3, 9, false, 384) + std::string(300, 'x'), ".mp3", Plays::no,
         "not a video, picture or sound format this server knows"},
        {"a tag and nothing yet after it", id3(300).substr(0, 200), ".mp3", Plays::no,
         "incomplete: it is still being copied, or the copy was cut short"},
        {"a tag and then zeros", id3(300) + std::string(5000, '\0'), ".mp3", Plays::no,
         "incomplete: it is still being copied, or the copy failed (where its data should be, there are only zeros)"},
        {"MP3 frames, their second half zeros", [&] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += mpegFrame(3, 9, false, 384);
             return s + std::string(40 * 384, '\0');
         }(), ".mp3", Plays::no, "incomplete: it is still being copied, or the copy failed (where its data should be, there are only zeros)"},
        {"ADTS frames", adtsFrame + adtsFrame + adtsFrame, ".aac", Plays::check, kSoundAlone},
        {"FLAC", flac, ".flac", Plays::check, kSoundAlone},
        {"a WAV", riff("WAVE", riffChunk("fmt ", fmt) + riffChunk("data", std::string(96000, '\0'))), ".wav", Plays::check, kSoundAlone},
        {"a WAV still being copied", riff("WAVE", riffChunk("fmt ", fmt) + riffChunk("data", std::string(96000, '\0'))).substr(0, 5000),
         ".wav", Plays::no, "incomplete: it is still being copied, or the copy was cut short"},
        {"a WAV with no format chunk", riff("WAVE", riffChunk("data", "abcd")), ".wav", Plays::no, "unreadable: it has no WAV format chunk"},
        {"a Motion JPEG AVI", avi, ".avi", Plays::no, "it is an AVI file, which TVs and browsers do not play"},
    };
    judgeEach(cases);
    // A WAV's length: uncompressed samples counted by rate and channels, whatever the header's bytes
    // a second say (players count them so); compressed sound by its bytes a second.
    auto waveFormat = [](unsigned tag, unsigned channels, std::uint32_t rate, std::uint32_t bytesPerSecond, unsigned bits) {
        return le16s(tag) + le16s(channels) + le32s(rate) + le32s(bytesPerSecond) + le16s(channels * bits / 8) + le16s(bits);
    };
    const struct Length { const char* name; std::string format; std::size_t bytes; std::optional<double> seconds; const char* codec; } lengths[] = {
        {"16-bit mono at 48 kHz", fmt, 96000, 1.0, "pcm_s16le"},
        {"16-bit stereo whose header says 1 byte a second", waveFormat(1, 2, 44100, 1, 16), 176400, 1.0, "pcm_s16le"},
        {"mu-law whose header says 4 GB a second", waveFormat(7, 1, 8000, 0xFFFFFFFF, 8), 16000, 2.0, "pcm_mulaw"},
        {"24-bit stereo with no bytes a second", waveFormat(1, 2, 48000, 0, 24), 288000, 1.0, "pcm_s24le"},
        {"PCM with no channels", waveFormat(1, 0, 48000, 96000, 16), 96000, std::nullopt, "pcm_s16le"},
        {"MP3 in a WAV at 16,000 bytes a second", waveFormat(0x55, 2, 44100, 16000, 0), 32000, 2.0, "mp3"},
    };
    for (const Length& l : lengths) {
        const MediaFacts wav = probeBytes(riff("WAVE", riffChunk("fmt ", l.format) + riffChunk("data", std::string(l.bytes, '\x01'))));
        EXPECT_EQ(wav.durationSeconds, l.seconds) << l.name;
        ASSERT_TRUE(wav.audio) << l.name;
        EXPECT_EQ(wav.audio->codec, l.codec) << l.name;
    }
    const MediaFacts flacFacts = probeBytes(flac);
    EXPECT_EQ(flacFacts.durationSeconds, 1.0) << "48,000 samples at 48 kHz";
    const MediaFacts aviFacts = probeBytes(avi);
    ASSERT_TRUE(aviFacts.video);
    EXPECT_EQ(aviFacts.video->codec, "mjpeg");
    EXPECT_EQ(aviFacts.video->width, 640u);
    EXPECT_EQ(aviFacts.durationSeconds, 2.0) << "50 frames at 25 a second";
}

// A transport stream's program tables and the first packet of each stream they name; a program
// stream's packs and the sequence header in its first video packet.
std::string tsPacket(unsigned pid, std::string_view payload, bool unitStart) {
    std::string p = {'\x47', static_cast<char>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<char>(pid), '\x10'};
    p += std::string(payload).substr(0, 184);
    return p + std::string(188 - p.size(), '\xFF');
}
std::string section(std::string_view body) {
    std::string s(body);
    const std::size_t length = s.size() - 3 + 4;  // after the length field, with the CRC
    s[1] = static_cast<char>(0xB0 | (length >> 8));
    s[2] = static_cast<char>(length);
    return std::string(1, '\0') + s + std::string(4, '\0');
}
std::string transportStream(std::size_t packetSize) {
    // The program table names program 1 at PID 0x1000; its map, H.264 at 0x100 and AAC at 0x101.
    const std::string pat = section(raw("\x00\x00\x00\x00\x01\xC1\x00\x00") + raw("\x00\x01\xF0\x00"));
    const std::string pmt = section(raw("\x02\x00\x00\x00\x01\xC1\x00\x00") + raw("\xE1\x00\xF0\x00") + raw("\x1B\xE1\x00\xF0\x00") +
                                    raw("\x0F\xE1\x01\xF0\x00"));
    const std::string pes = raw("\0\0\x01\xE0\0\0\x80\x00\x00") + raw("\0\0\0\x01") + kSps640x360;
    std::string packets[] = {tsPacket(0, pat, true), tsPacket(0x1000, pmt, true), tsPacket(0x100, pes, true),
                             tsPacket(0x101, raw("\0\0\x01\xC0\0\0\x80\x00\x00") + raw("\xFF\xF1\x4C\x80\x10\x1F\xFC"), true)};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        for (const std::string& p : packets) out += std::string(packetSize - 188, '\0') + p;
    }
    return out;
}

TEST(StreamProbe, PacketsAndPacks) {
    const std::string sequence = raw("\0\0\x01\xB3\x2D\x02\x40") + std::string(5, '\x11') +
                                 raw("\0\0\x01\xB5\x14\x8A\0\x01\0\0");  // 720×576, then MPEG-2's extension
    const std::string pack = raw("\0\0\x01\xBA\x44\0\x04\0\x04\x01\x01\x89\xC3\xF8");
    const std::string videoPes = raw("\0\0\x01\xE0") + be16s(static_cast<std::uint32_t>(3 + sequence.size())) + raw("\x80\x00\x00") + sequence;
    const std::string ac3Pes = raw("\0\0\x01\xBD\0\x08\x80\x00\x00\x80\x01\x00\x01\x0B");
    const std::string dvd = pack + videoPes + pack + ac3Pes + raw("\0\0\x01\xB9");
    std::string reserved = transportStream(188);
    reserved += std::string(reserved.size(), '\0');
    std::vector<Case> cases = {
        {"a TV recording", transportStream(188), ".ts", Plays::no, "it is an MPEG transport stream file, which TVs and browsers do not play"},
        {"a camcorder's 192-byte packets", transportStream(192), ".m2ts", Plays::no,
         "it is an MPEG transport stream file, which TVs and browsers do not play"},
        {"a DVD's program stream", dvd, ".mpg", Plays::no, "it is an MPEG program stream file, which TVs and browsers do not play"},
        {"a recording half written", reserved, ".ts", Plays::no,
         "incomplete: it is still being copied, or the copy failed (where its data should be, there are only zeros)"},
        {"a program stream named .mp4", dvd, ".mp4", Plays::no, "it is really an MPEG program stream file, which TVs and browsers do not play"},
    };
    judgeEach(cases);
    const struct Tracks { const char* name; std::string bytes; const char* video; unsigned width, height; const char* audio; } tracks[] = {
        {"188-byte packets", transportStream(188), "h264", 640, 360, "aac"},
        {"192-byte packets", transportStream(192), "h264", 640, 360, "aac"},
        {"a DVD's program stream", dvd, "mpeg2video", 720, 576, "ac3"},
    };
    for (const Tracks& t : tracks) {
        const MediaFacts f = probeBytes(t.bytes);
        ASSERT_TRUE(f.video && f.audio) << t.name;
        EXPECT_EQ(f.video->codec, t.video) << t.name;
        EXPECT_EQ(f.video->width, t.width) << t.name;
        EXPECT_EQ(f.video->height, t.height) << t.name;
        EXPECT_EQ(f.audio->codec, t.audio) << t.name;
    }
}

// JPEG XL's size header, least significant bit first: a small picture (multiples of 8) and a large.
std::string jxlCodestream(bool small, std::uint32_t height, unsigned ratio, std::uint32_t width = 0) {
    std::vector<bool> bits;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bits.push_back((v >> i) & 1);
    };
    auto side = [&](std::uint32_t v) {
        if (small) return put(v / 8 - 1, 5);
        put(3, 2);  // the 30-bit field
        put(v - 1, 30);
    };
    put(small, 1);
    side(height);
    put(ratio, 3);
    if (ratio == 0) side(width);
    std::string out("\xFF\x0A", 2);
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < 8 && i + k < bits.size(); ++k) byte |= bits[i + k] << k;
        out += static_cast<char>(byte);
    }
    return out + std::string(16, '\0');
}

TEST(PictureProbe, ModernPicturesIconsAndDrawings) {
    const std::string icon = raw("\0\0\x01\0\x01\0") + raw("\x30\x30\0\0\x01\0\x20\0") + le32s(8) + le32s(22) + raw("\x89PNG\r\n\x1a\n");
    const std::string svg = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE svg [ <!ENTITY x \"y\"> ]>\n<!-- logo -->\n"
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320px\" height='180'></svg>";
    const std::string jxlContainer = raw("\0\0\0\x0CJXL \x0D\x0A\x87\x0A") + box("ftyp", "jxl " + be32s(0) + "jxl ") +
                                     box("jxlp", be32s(0) + jxlCodestream(true, 160, 5));  // 16:9
    std::vector<Case> cases = {
        {"an icon", icon, ".ico", Plays::check, "may not show: it is an icon (ICO) picture, which many TVs cannot show"},
        {"four bytes of an icon's signature, and nothing valid after", raw("\0\0\x01\0\x01\0") + std::string(20, '\x07'), ".ico",
         Plays::no, "not a video, picture or sound format this server knows"},
        {"an SVG after a declaration, a document type and a comment", svg, ".svg", Plays::check,
         "may not show: it is an SVG picture, which many TVs cannot show"},
        {"an element named like svg but not it", "<svgx width=\"3\"/>", ".svg", Plays::no, "not a video, picture or sound format this server knows"},
        {"a comment never closed", "<!-- " + std::string(100, 'a'), ".svg", Plays::no, "not a video, picture or sound format this server knows"},
        {"an SVG ten digits wide", "<svg width=\"4000000000\" height=\"1000\">", ".svg", Plays::no,
         "its picture size (4000000000\u00d71000) is larger than any TV or browser shows"},
        {"an SVG wider than 32 bits say", "<svg width=\"99999999999999999999px\" height=\"1000\">", ".svg", Plays::no,
         "its picture size (4294967295\u00d71000) is larger than any TV or browser shows"},
        {"a JPEG XL codestream", jxlCodestream(false, 1080, 0, 1920), ".jxl", Plays::check,
         "may not show: it is a JPEG XL picture, which many TVs cannot show"},
        {"a JPEG XL container named .jpg", jxlContainer, ".jpg", Plays::check,
         "may not show: it is really a JPEG XL picture, which many TVs cannot show"},
        {"a JPEG XL container with no codestream", raw("\0\0\0\x0CJXL \x0D\x0A\x87\x0A") + box("ftyp", "jxl "), ".jxl", Plays::no,
         "unreadable: it has no JPEG XL picture"},
        {"a HEIC with the grid's size and its tiles'", box("ftyp", std::string("heic") + be32s(0) + "mif1heic") +
             fullBox("meta", box("iprp", box("ipco", fullBox("ispe", be32s(512) + be32s(512)) + fullBox("ispe", be32s(4032) + be32s(3024))))),
         ".heic", Plays::no, "it is a HEIC picture, which TVs and browsers cannot show"},
    };
    judgeEach(cases);
    struct Size { std::string bytes; std::uint32_t width, height; };
    const Size sizes[] = {
        {icon, 48, 48}, {svg, 320, 180}, {jxlCodestream(false, 1080, 0, 1920), 1920, 1080}, {jxlContainer, 284, 160},
        {box("ftyp", std::string("heic") + be32s(0) + "mif1heic") +
             fullBox("meta", box("iprp", box("ipco", fullBox("ispe", be32s(512) + be32s(512)) + fullBox("ispe", be32s(4032) + be32s(3024))))),
         4032, 3024},
    };
    for (const Size& s : sizes) {
        const MediaFacts f = probeBytes(s.bytes);
        ASSERT_TRUE(f.video) << f.container;
        EXPECT_EQ(f.video->width, s.width) << f.container;
        EXPECT_EQ(f.video->height, s.height) << f.container;
    }
}

}  // namespace
}  // namespace qms
