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
#include "media/probe_test_files.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using namespace qms::test;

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
         "not a video, picture or sound format this server knows"},
        {"an AVI named .mp4", std::string("RIFF\x08\0\0\0AVI LIST", 16), ".mp4", "avi", Plays::no,
         "it is really an AVI file, which TVs and browsers do not play"},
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

// What common muxers write besides ffmpeg: QuickTime's terminators, fragments by the thousand,
// a duration only the fragment index at the end gives, and a stream's first part on its own.
TEST(MediaProbe, OtherMuxersMovies) {
    const std::string media = box("mdat", std::string(100, 'm'));
    // A fragment: its header, and one run of 10 samples of 100 (the time scale's thousandths).
    auto fragment = [](std::uint64_t start) {
        const std::string traf = box("traf", box("tfhd", std::string("\0\0\0\x08", 4) + be32s(1) + be32s(100)) +
                                           fullBox("tfdt", be64s(start), 1) + fullBox("trun", be32s(10)));
        return box("moof", fullBox("mfhd", be32s(1)) + traf) + box("mdat", std::string(50, 'f'));
    };
    const std::string trex = fullBox("trex", be32s(1) + be32s(1) + be32s(100) + be32s(0) + be32s(0));
    const std::string mvex = box("mvex", trex);
    const std::string mehd = box("mvex", fullBox("mehd", be32s(2100000)) + trex);
    std::string hour = kFtyp + movieIndex(0, videoTrack(), mehd);
    for (int i = 0; i < 5000; ++i) hour += fragment(i * 1000ull);
    // The fragment index: one entry per fragment, the last pointing at the last fragment.
    std::string indexed = kFtyp + movieIndex(0, videoTrack(), mvex);
    std::vector<std::uint64_t> moofAt;
    for (int i = 0; i < 3; ++i) {
        moofAt.push_back(indexed.size());
        indexed += fragment(i * 1000ull);
    }
    std::string entries;
    for (int i = 0; i < 3; ++i) entries += be64s(i * 1000ull) + be64s(moofAt[i]) + "\x01\x01\x01";
    const std::string tfra = fullBox("tfra", be32s(1) + be32s(0) + be32s(3) + entries, 1);
    const std::string mfra = box("mfra", tfra + fullBox("mfro", be32s(static_cast<std::uint32_t>(8 + tfra.size() + 16))));
    indexed += mfra;

    struct Case { const char* name; std::string bytes; std::optional<double> duration; bool fragmented; Plays plays; std::string reason; }
    cases[] = {
        {"a sample entry closed by QuickTime's 4 zero bytes", kFtyp + movieIndex(2000, videoTrack(avcRecord(), std::string(4, '\0'))) + media,
         2.0, false, Plays::yes, ""},
        {"a sample entry with 6 bytes over", kFtyp + movieIndex(2000, videoTrack(avcRecord(), std::string(6, '\0'))) + media, 2.0, false,
         Plays::yes, ""},
        {"5000 fragments, the duration in mehd", hour, 2100.0, true, Plays::yes, ""},
        {"the duration from the fragment index at the end", indexed, 3.0, true, Plays::yes, ""},
        {"an index that waits for fragments, and none come", kFtyp + movieIndex(0, videoTrack(), mvex), std::nullopt, true, Plays::no,
         "it is only the first part of a stream (an initialisation segment), with no picture or sound of its own"},
        {"thousands of boxes before the index", [&] {
             std::string b = kFtyp;
             for (int i = 0; i < 5000; ++i) b += box("free", "");
             return b + movieIndex() + media;
         }(), std::nullopt, false, Plays::check, "could not read all of it (it has more top-level boxes than are read before its index)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t read = 0;
        const MediaFacts f = probeBytes(c.bytes, c.bytes.size(), &read);
        EXPECT_LE(read, 128u * 1024) << "the walk stops once it knows enough";
        EXPECT_EQ(f.durationSeconds, c.duration);
        EXPECT_EQ(f.fragmented, c.fragmented);
        const Playability p = judgeMedia(f, ".mp4");
        EXPECT_EQ(p.plays, c.plays) << (p.notes.empty() ? "" : p.notes[0].reason);
        EXPECT_EQ(p.notes.empty() ? "" : p.notes[0].reason, c.reason);
    }
}

// The picture's size comes from the parameter set, as a decoder reads it; a set no decoder would
// take is a file that does not play.
TEST(MediaProbe, ParameterSetsDecide) {
    struct Case { const char* name; std::string avcC; std::uint32_t width, height; bool plays; }
    cases[] = {
        {"x264's set", avcRecord(), 640, 360, true},
        {"a set longer than its record", avcRecord().substr(0, 20), 0, 0, false},
        {"a set cut short", avcRecord(kSps640x360.substr(0, 6)), 0, 0, false},
        {"chroma_format_idc above 3", avcRecord(std::string("\x67\x64\x00\x1F\x94\xFF\xFF", 7)), 0, 0, false},
        {"cropping 400 of 368 rows", avcRecord("\x67\x42\xC0\x16\xDA\x02\x80\xBF\xE0\x32\x60"), 0, 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaFacts f = probeBytes(kFtyp + movieIndex(2000, videoTrack(c.avcC)) + box("mdat", "m"));
        EXPECT_EQ(judgeMedia(f, ".mp4").plays == Plays::yes, c.plays) << f.unreadable;
        if (c.plays) {
            ASSERT_TRUE(f.video);
            EXPECT_EQ(f.video->width, c.width);
            EXPECT_EQ(f.video->height, c.height);
        } else {
            EXPECT_EQ(f.unreadable, "its H.264 settings (SPS) cannot be read");
        }
    }
}

#ifdef __linux__
// What the process reads of a file, counted by the kernel, stays within the probe's budget
// whatever the file holds: no buffered stream reads ahead of what the readers ask for. The reads
// past the structure count too: the bytes sampled where the index says the last samples start, a
// transport stream's first quarter mebibyte, a sound stream's frames after a long tag and its end.
TEST(MediaProbe, TheProcessReadsNoMoreThanTheBudget) {
    auto readSoFar = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") return value;
        }
        return std::uint64_t(0);
    };
    test::TempDir folder;
    std::string voids = ebmlHeader("webm") + "\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
    for (int i = 0; i < 1000000; ++i) voids += "\xEC\x80";
    folder.write("voids.webm", voids);
    std::string boxes = kFtyp;
    for (int i = 0; i < 4096; ++i) boxes += box("free", std::string(100, '\0'));
    folder.write("boxes.mp4", boxes + movieIndex() + box("mdat", "m"));
    // A copy that reserved 4 MiB and wrote only its index: the last chunk is zeros.
    const std::uint32_t mediaAt = static_cast<std::uint32_t>(kFtyp.size() + movieIndex(2000, videoTrack(avcRecord(), "", chunkOffsets({0}))).size() + 8);
    const std::string index = movieIndex(2000, videoTrack(avcRecord(), "", chunkOffsets({mediaAt, mediaAt + 2000000})));
    folder.write("reserved.mp4", kFtyp + index + box("mdat", std::string(4u << 20, '\0')));
    // Two MiB of transport stream packets of a stream the tables do not name.
    std::string packets;
    for (int i = 0; i < 11000; ++i) packets += "\x47\x01\x00\x10" + std::string(184, '\xFF');
    folder.write("recording.ts", packets);
    // An MP3's frames after a tag of 900 KB; ADTS frames for 2 MiB.
    const std::string frame = "\xFF\xFB\x90\x64" + std::string(413, '\x55');  // 128 kb/s at 44.1 kHz: 417 bytes
    const std::uint32_t tagSize = 900000;  // written seven bits a byte
    std::string tagged = std::string("ID3\x04\x00\x00", 6) + static_cast<char>(tagSize >> 21) + static_cast<char>((tagSize >> 14) & 0x7F) +
                         static_cast<char>((tagSize >> 7) & 0x7F) + static_cast<char>(tagSize & 0x7F) + std::string(tagSize, '\0');
    for (int i = 0; i < 200; ++i) tagged += frame;
    folder.write("tagged.mp3", tagged);
    std::string adts;
    const std::string adtsFrame = std::string("\xFF\xF1\x50\x80\x10\x1F\xFC", 7) + std::string(121, '\x21');  // 128 bytes
    for (int i = 0; i < 16384; ++i) adts += adtsFrame;
    folder.write("long.aac", adts);
    const HeldFolder held = *HeldFolder::open(folder.path());
    struct Case { const char* name; bool refused; };
    for (const Case& c : {Case{"voids.webm", false}, Case{"boxes.mp4", false}, Case{"reserved.mp4", true}, Case{"recording.ts", true},
                          Case{"tagged.mp3", false}, Case{"long.aac", false}}) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = readSoFar();
        const MediaFacts f = probeHeldFile(held, c.name);
        const std::uint64_t after = readSoFar();
        EXPECT_LE(after - before, kProbeBudget + 4096) << "the kernel counted what the process read";
        const Playability p = judgeMedia(f, std::filesystem::path(c.name).extension().string());
        EXPECT_EQ(p.plays == Plays::no, c.refused) << (p.notes.empty() ? f.unreadable : p.notes[0].reason);
    }
    EXPECT_TRUE(probeHeldFile(held, "reserved.mp4").zeroFilled);
}
#endif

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
