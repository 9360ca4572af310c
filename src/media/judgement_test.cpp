// The judgement table over facts alone, one row for each row of the clinic guide's table and for the
// edges of the size rule: what a file is decides plays, check or won't play, and every note is a
// whole sentence with a whole instruction.
#include "media/judgement.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

MediaFacts movie(std::string container, std::optional<VideoFacts> video, std::optional<AudioFacts> audio = std::nullopt) {
    MediaFacts f;
    f.container = std::move(container);
    f.video = std::move(video);
    f.audio = std::move(audio);
    f.videoTracks = f.video ? 1 : 0;
    f.audioTracks = f.audio ? 1 : 0;
    f.indexFirst = f.container == "mp4" || f.container == "mov" ? std::optional<bool>(true) : std::nullopt;
    f.durationSeconds = 45;
    return f;
}
VideoFacts h264(std::uint32_t w = 1920, std::uint32_t h = 1080, int depth = 8, std::string chroma = "4:2:0") {
    return {"h264", "High", depth, std::move(chroma), w, h};
}
VideoFacts codec(std::string name, std::uint32_t w = 1280, std::uint32_t h = 720, int depth = 8, std::string profile = "") {
    return {std::move(name), std::move(profile), depth, "4:2:0", w, h};
}
MediaFacts picture(std::string container, std::uint32_t w = 1920, std::uint32_t h = 1080) {
    MediaFacts f;
    f.container = container;
    f.image = true;
    f.video = VideoFacts{container == "jpeg" ? "mjpeg" : container, "", 8, "", w, h};
    return f;
}
template <class Change>
MediaFacts with(MediaFacts f, Change change) {
    change(f);
    return f;
}

TEST(Judgement, TheTable) {
    const AudioFacts aac{"aac", "LC"};
    struct Row { const char* name; MediaFacts facts; std::string extension; Plays plays; std::string reason; };
    const Row rows[] = {
        {"H.264 1080p with AAC", movie("mp4", h264(), aac), ".mp4", Plays::yes, ""},
        {"VP8 and Vorbis", movie("webm", codec("vp8"), AudioFacts{"vorbis", ""}), ".webm", Plays::yes, ""},
        {"VP9 profile 0 and Opus", movie("webm", codec("vp9", 1280, 720, 8, "Profile 0"), AudioFacts{"opus", ""}), ".webm", Plays::yes, ""},
        {"VP8 in Ogg", movie("ogg", codec("vp8")), ".ogv", Plays::yes, ""},
        {"MP3 alone", movie("mp4", std::nullopt, AudioFacts{"mp3", ""}), ".mp4", Plays::yes, ""},
        {"a PNG poster", picture("png"), ".png", Plays::yes, ""},
        {"H.264 at 1440p", movie("mp4", h264(2560, 1440)), ".mp4", Plays::check, "4K TVs only: the picture is 2560\u00d71440, larger than 1080p"},
        {"VP9 at 4K", movie("webm", codec("vp9", 3840, 2160)), ".webm", Plays::check, "4K TVs only: the picture is 3840\u00d72160, larger than 1080p"},
        {"VP8 at 7680×4320", movie("webm", codec("vp8", 7680, 4320)), ".webm", Plays::check,
         "4K TVs only: the picture is 7680\u00d74320, larger than 1080p"},
        {"a picture wider than any decoder takes", movie("webm", codec("vp8", 40000, 360)), ".webm", Plays::no,
         "its picture size (40000\u00d7360) is larger than any TV or browser shows"},
        {"the index at the end", with(movie("mp4", h264(), aac), [](MediaFacts& f) { f.indexFirst = false; }), ".mp4", Plays::check,
         "starts slowly: the TV must fetch the end of the file before it can start"},
        {"the index at the end of a fragmented file", with(movie("mp4", h264()), [](MediaFacts& f) { f.indexFirst = false, f.fragmented = true; }),
         ".mp4", Plays::yes, ""},
        {"10-bit H.264", movie("mp4", h264(1920, 1080, 10)), ".mp4", Plays::no,
         "10-bit H.264, which most TVs cannot show (a PC's browser may still play it)"},
        {"4:2:2 H.264", movie("mp4", h264(1920, 1080, 8, "4:2:2")), ".mp4", Plays::no,
         "4:2:2 colour H.264, which most TVs cannot show (a PC's browser may still play it)"},
        {"HEVC", movie("mp4", codec("hevc")), ".mp4", Plays::check,
         "plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video"},
        {"10-bit VP9", movie("webm", codec("vp9", 1280, 720, 10, "Profile 2")), ".webm", Plays::check, "newer TVs only: 10-bit VP9 video"},
        {"AV1", movie("webm", codec("av1")), ".webm", Plays::check, "newer TVs only: AV1 video"},
        {"ProRes", movie("mov", codec("prores")), ".mov", Plays::no, "its video is ProRes, which TVs and browsers do not play"},
        {"Theora", movie("ogg", codec("theora")), ".ogv", Plays::no, "its video is Theora, which TVs and browsers do not play"},
        {"AC-3 sound", movie("mp4", h264(), AudioFacts{"ac3", ""}), ".mp4", Plays::check, "no sound in browsers: its sound is AC-3 (Dolby Digital)"},
        {"PCM sound", movie("mp4", h264(), AudioFacts{"pcm_s16le", ""}), ".mp4", Plays::check, "no sound on many TVs: its sound is PCM"},
        {"a QuickTime file", movie("mov", h264(), aac), ".mov", Plays::check, "may not play in browsers: a QuickTime (MOV) file"},
        {"WebM named .mp4", movie("webm", codec("vp8")), ".mp4", Plays::check, "may not play: it is really WebM named .mp4"},
        {"still copying", with(movie("mp4", h264()), [](MediaFacts& f) { f.truncated = true; }), ".mp4", Plays::no,
         "incomplete: it is still being copied, or the copy was cut short"},
        {"a broken structure", with(MediaFacts{}, [](MediaFacts& f) { f.unreadable = "a box is smaller than its own header"; }), ".mp4",
         Plays::no, "unreadable: a box is smaller than its own header"},
        {"a walk a limit ended", with(MediaFacts{}, [](MediaFacts& f) { f.container = "mp4", f.unfinished = "it has more boxes than are read"; }),
         ".mp4", Plays::check, "could not read all of it (it has more boxes than are read)"},
        {"captions only", movie("mp4", std::nullopt), ".mp4", Plays::no, "it holds no picture and no sound"},
        {"an initialisation segment", with(movie("mp4", h264()), [](MediaFacts& f) { f.noMedia = true; }), ".mp4", Plays::no,
         "it is only the first part of a stream (an initialisation segment), with no picture or sound of its own"},
        {"an AVI named .mp4", with(MediaFacts{}, [](MediaFacts& f) { f.container = "avi"; }), ".mp4", Plays::no,
         "it is really an AVI file, which TVs and browsers do not play"},
        {"encrypted video", movie("mp4", codec("encrypted")), ".mp4", Plays::no, "it is protected (encrypted): no TV can play it from here"},
        {"encrypted sound", movie("webm", codec("vp8"), AudioFacts{"encrypted", ""}), ".webm", Plays::no,
         "its sound is protected (encrypted): no TV can play it from here"},
        {"a huge photo", picture("jpeg", 8000, 6000), ".jpg", Plays::check, "may show slowly or not at all: a very large picture (8000\u00d76000)"},
        {"HEIC named .jpg", picture("heic"), ".jpg", Plays::no, "it is really a HEIC picture, which TVs and browsers cannot show"},
        {"AVIF named .jpg", picture("avif"), ".jpg", Plays::check, "may not show: it is really an AVIF picture, which many TVs cannot show"},
        {"a PNG named .jpg", picture("png"), ".jpg", Plays::check, "may not show: it is really a PNG picture named .jpg"},
        {"HEIC named .mp4", picture("heic"), ".mp4", Plays::no, "it is a HEIC picture, not a video"},
        {"AVIF named .mp4", picture("avif"), ".mp4", Plays::no, "it is an AVIF picture, not a video"},
        {"an AVI named .jpg", with(MediaFacts{}, [](MediaFacts& f) { f.container = "avi"; }), ".jpg", Plays::no, "it is not a picture but AVI"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Playability p = judgeMedia(row.facts, row.extension);
        EXPECT_EQ(p.plays, row.plays);
        EXPECT_EQ(p.notes.empty() ? "" : p.notes[0].reason, row.reason);
        for (const PlayNote& n : p.notes) {
            EXPECT_FALSE(n.fix.ends_with(" ") || n.fix.ends_with(" in")) << "a whole instruction: " << n.fix;
            EXPECT_EQ(n.reason.find("a A"), std::string::npos) << n.reason;
        }
    }
}

// Where the name gives no extension to rename to, the fix converts instead of leaving a sentence
// half said.
TEST(Judgement, EveryFixIsAWholeInstruction) {
    EXPECT_EQ(judgeMedia(picture("heic"), ".mp4").notes.at(0).fix,
              "Convert it to JPEG: magick in.heic out.jpg, and correct the name in HMIS");
    EXPECT_TRUE(judgeMedia(with(MediaFacts{}, [](MediaFacts& f) { f.container = "avi"; }), ".jpg").notes.at(0).fix.starts_with(
        "Convert it to MP4: ffmpeg -i in.mp4"));
    EXPECT_EQ(judgeMedia(picture("png"), ".mp4").notes.at(0).fix, "Rename it to end in .png, and correct the name in HMIS");
}

}  // namespace
}  // namespace qms
