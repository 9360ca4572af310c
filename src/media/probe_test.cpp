// The probe over files built by hand, one structural edge at a time: sizes that lie, boxes in odd
// places, copies cut short, names that lie about what is inside. Generated media files are
// compared with ffprobe in tests/media_probe_test.py.
#include "media/probe.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/judgement.hpp"
#include "media/probe_cache.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

std::string be32s(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string box(std::string_view type, std::string_view payload) {
    return be32s(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}
std::string fullBox(std::string_view type, std::string_view payload) { return box(type, std::string(4, '\0') + std::string(payload)); }

// A movie index with one 640×360 H.264 track (Constrained Baseline), two seconds long.
std::string movieIndex() {
    const std::string sps = "\x67\x42\xC0\x1E\x80";
    const std::string avcC = box("avcC", std::string("\x01\x42\xC0\x1E\xFF\xE1", 6) + std::string("\x00\x05", 2) + sps + "\x00");
    std::string visual(78, '\0');
    visual[24] = '\x02', visual[25] = '\x80';  // width 640
    visual[26] = '\x01', visual[27] = '\x68';  // height 360
    const std::string stsd = fullBox("stsd", be32s(1) + box("avc1", visual + avcC));
    const std::string hdlr = fullBox("hdlr", std::string(4, '\0') + "vide" + std::string(12, '\0'));
    const std::string trak = box("trak", box("mdia", hdlr + box("minf", box("stbl", stsd))));
    const std::string mvhd = fullBox("mvhd", be32s(0) + be32s(0) + be32s(1000) + be32s(2000) + std::string(80, '\0'));
    return box("moov", mvhd + trak);
}
const std::string kFtyp = box("ftyp", std::string("isom") + be32s(512) + "isomiso2avc1mp41");

MediaFacts probeBytes(const std::string& bytes, std::uint64_t size = ~std::uint64_t(0)) {
    if (size == ~std::uint64_t(0)) size = bytes.size();
    return probeMedia(
        [&](std::uint64_t offset, std::span<char> out) -> Result<std::size_t> {
            if (offset >= bytes.size()) return std::size_t(0);
            const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - offset);
            std::copy_n(bytes.data() + offset, n, out.data());
            return n;
        },
        size);
}

TEST(MediaProbe, MovieStructures) {
    const std::string media = box("mdat", std::string(1000, 'm'));
    std::string mdat64 = be32s(1) + "mdat" + std::string(4, '\0') + be32s(16 + 1000) + std::string(1000, 'm');
    struct Case { const char* name; std::string bytes; bool indexFirst; bool truncated; std::string unreadable; Plays plays; }
    cases[] = {
        {"index first", kFtyp + movieIndex() + media, true, false, "", Plays::yes},
        {"index after the media data", kFtyp + media + movieIndex(), false, false, "", Plays::check},
        {"a 64-bit media data size", kFtyp + mdat64 + movieIndex(), false, false, "", Plays::check},
        {"a last box of size 0 runs to the end", kFtyp + movieIndex() + be32s(0) + "mdat" + std::string(5000, 'm'), true, false, "",
         Plays::yes},
        {"cut off in the media data", kFtyp + movieIndex() + box("mdat", std::string(1000, 'm')).substr(0, 600), true, true, "",
         Plays::no},
        {"cut off before its index", kFtyp + box("mdat", std::string(1000, 'm')).substr(0, 600), false, true, "", Plays::no},
        {"no index at all", kFtyp + media, false, false, "it has no index (moov box)", Plays::no},
        {"a box larger than its parent", kFtyp + box("moov", box("trak", "") + be32s(4000) + "mdia") + media, false, false,
         "a box runs past its parent or the end of the file", Plays::no},
        {"a box smaller than its header", kFtyp + be32s(4) + "free" + movieIndex(), false, false,
         "a box is smaller than its own header", Plays::no},
        {"a child of size 0 inside the index: no tracks", kFtyp + box("moov", be32s(0) + "trak" + std::string(16, '\0')), true,
         false, "", Plays::no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaFacts f = probeBytes(c.bytes);
        EXPECT_EQ(f.unreadable, c.unreadable);
        EXPECT_EQ(f.truncated, c.truncated);
        EXPECT_EQ(judgeMedia(f, ".mp4").plays, c.plays);
        if (c.plays != Plays::no) {
            EXPECT_EQ(f.container, "mp4");
            EXPECT_EQ(f.indexFirst, c.indexFirst);
            ASSERT_TRUE(f.video);
            EXPECT_EQ(f.video->codec, "h264");
            EXPECT_EQ(f.video->profile, "Constrained Baseline");
            EXPECT_EQ(f.video->bitDepth, 8);
            EXPECT_EQ(f.video->chroma, "4:2:0");
            EXPECT_EQ(f.video->width, 640u);
            EXPECT_EQ(f.video->height, 360u);
            EXPECT_EQ(f.durationSeconds, 2.0);
        }
    }
}

// The index after 5 GiB of media data, in a sparse file: found with a few reads, none of the media.
TEST(MediaProbe, AnIndexAfterFiveGibibytes) {
    test::TempDir folder;
    const std::string path = joinPath({folder.path(), "long-recording.mp4"});
    const std::uint64_t mediaSize = 5ull << 30;
    {
        std::ofstream out(toPath(path), std::ios::binary);
        out << kFtyp << be32s(1) << "mdat" << be32s(static_cast<std::uint32_t>((mediaSize + 16) >> 32))
            << be32s(static_cast<std::uint32_t>(mediaSize + 16));
    }
    std::error_code ec;
    std::filesystem::resize_file(toPath(path), kFtyp.size() + 16 + mediaSize, ec);
    if (ec) GTEST_SKIP() << "no sparse 5 GiB file here: " << ec.message();
    {
        std::ofstream out(toPath(path), std::ios::binary | std::ios::app);
        out << movieIndex();
    }
    auto held = HeldFolder::open(folder.path());
    ASSERT_TRUE(held);
    const MediaFacts f = probeHeldFile(*held, "long-recording.mp4");
    EXPECT_EQ(f.unreadable, "");
    EXPECT_EQ(f.indexFirst, false);
    ASSERT_TRUE(f.video);
    EXPECT_EQ(f.video->width, 640u);
    const Playability p = judgeMedia(f, ".mp4");
    EXPECT_EQ(p.plays, Plays::check);
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_TRUE(p.notes[0].reason.starts_with("starts slowly")) << p.notes[0].reason;
    std::filesystem::remove(toPath(path), ec);
}

TEST(MediaProbe, NamesThatLieAndFilesThatAreNothing) {
    const std::string webm = std::string("\x1A\x45\xDF\xA3\x87\x42\x82\x84", 8) + "webm";
    const std::string heic = box("ftyp", std::string("heic") + be32s(0) + "mif1heic") + box("meta", std::string(20, '\0'));
    struct Case { const char* name; std::string bytes; std::string extension; std::string container; Plays plays; std::string reason; }
    cases[] = {
        {".mp4 that is WebM", webm + std::string("\x18\x53\x80\x67\x80", 5), ".mp4", "webm", Plays::no,
         "it holds no picture and no sound"},
        {".jpg that is HEIC", heic, ".jpg", "heic", Plays::no, "it is really a HEIC picture, which TVs and browsers cannot show"},
        {"an empty file", "", ".mp4", "", Plays::no, "unreadable: the file is empty"},
        {"text named .mp4", "hello, this is not a video at all", ".mp4", "", Plays::no,
         "unreadable: it is not a video or picture format this server knows"},
        {"an AVI named .mp4", std::string("RIFF\x10\0\0\0AVI LIST", 16), ".mp4", "avi", Plays::no,
         "it is really a AVI file, which TVs and browsers do not play"},
        {"a PNG cut in its header", std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8), ".png", "png", Plays::no,
         "unreadable: its PNG header is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaFacts f = probeBytes(c.bytes);
        EXPECT_EQ(f.container, c.container);
        const Playability p = judgeMedia(f, c.extension);
        EXPECT_EQ(p.plays, c.plays);
        ASSERT_FALSE(p.notes.empty());
        EXPECT_EQ(p.notes[0].reason, c.reason);
    }
}

// Sizes that claim gigabytes, counts that never end: the probe reads little and always returns.
TEST(MediaProbe, LyingSizesCostLittle) {
    std::string manyBoxes = kFtyp;
    for (int i = 0; i < 20000; ++i) manyBoxes += box("free", "");
    std::string deep = "";
    for (int i = 0; i < 50; ++i) deep = box("trak", deep);
    const std::string cases[] = {
        manyBoxes,
        kFtyp + box("moov", deep),
        kFtyp + box("moov", fullBox("stsd", be32s(1) + be32s(0xFFFFFFF0) + "avc1")),
        "\x1A\x45\xDF\xA3\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
        "\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF" + std::string(64, '\xA3'),
        std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\xFF" + std::string(300, '\xFF'),
        std::string("\xFF\xD8\xFF\xE0\x00\x00", 6),
    };
    for (const std::string& bytes : cases) {
        std::uint64_t read = 0;
        const MediaFacts f = probeMedia(
            [&](std::uint64_t offset, std::span<char> out) -> Result<std::size_t> {
                read += out.size();
                if (offset >= bytes.size()) return std::size_t(0);
                const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - offset);
                std::copy_n(bytes.data() + offset, n, out.data());
                return n;
            },
            bytes.size());
        EXPECT_LE(read, kProbeBudget);
        EXPECT_NE(judgeMedia(f, ".mp4").plays, Plays::yes) << f.unreadable;
    }
}

// A page view of an unchanged folder reads no file; a changed file is probed again; a file that is
// gone is dropped.
TEST(MediaProbeCache, ProbesOnlyWhatChanged) {
    test::TempDir folder;
    folder.write("a.mp4", kFtyp + movieIndex() + box("mdat", "m"));
    folder.write("b.png", "not a picture");
    MediaProbeCache cache;
    const HeldFolder held = *HeldFolder::open(folder.path());
    auto a = cache.report(held, "a.mp4", ".mp4", 10, 1);
    auto b = cache.report(held, "b.png", ".png", 13, 1);
    EXPECT_EQ(cache.probes(), 2u);
    EXPECT_EQ(a->playability.plays, Plays::yes);
    EXPECT_EQ(a->summary, "H.264 640\u00d7360 \u00b7 0:02");
    EXPECT_EQ(b->playability.plays, Plays::no);
    EXPECT_EQ(cache.report(held, "a.mp4", ".mp4", 10, 1), a) << "unchanged: the same report";
    EXPECT_EQ(cache.probes(), 2u);
    folder.write("a.mp4", kFtyp + box("mdat", "m") + movieIndex());
    auto changed = cache.report(held, "a.mp4", ".mp4", 10, 2);
    EXPECT_EQ(cache.probes(), 3u);
    EXPECT_EQ(changed->facts.indexFirst, false);
    cache.keepOnly({"a.mp4"});
    (void)cache.report(held, "b.png", ".png", 13, 1);
    EXPECT_EQ(cache.probes(), 4u) << "b.png was dropped, so it is probed again";
}

}  // namespace
}  // namespace qms
