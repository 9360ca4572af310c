// WebM, Ogg and pictures built by hand, each table one family: what other muxers write, files cut
// short or padded, and headers no decoder would take, each judged as a browser would treat it.
#include <gtest/gtest.h>

#include <limits>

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
