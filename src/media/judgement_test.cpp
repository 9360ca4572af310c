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

MediaFacts sound(std::string container, std::string codec, std::string notAllowed = "") {
    MediaFacts f = movie(std::move(container), std::nullopt, AudioFacts{std::move(codec), "", std::move(notAllowed)});
    f.indexFirst = f.container == "mp4" ? std::optional<bool>(true) : std::nullopt;
    return f;
}
MediaFacts named(std::string container) {
    MediaFacts f;
    f.container = std::move(container);
    return f;
}

const std::string kReencode = "ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart out.mp4";
const std::string kSoundOnly = "sound only: it plays, but the TV shows no picture";
const std::string kMakeAVideo =
    "To show a picture while it plays, make it a video: ffmpeg -f lavfi -i color=c=black:s=1280x720:r=5 -i in.mp3 -c:v libx264 "
    "-tune stillimage -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart out.mp4";

TEST(Judgement, TheTable) {
    const AudioFacts aac{"aac", "LC"};
    // `fix`, where given, is the whole of the first note's instruction.
    struct Row { const char* name; MediaFacts facts; std::string extension; Plays plays; std::string reason; std::string fix = ""; };
    const Row rows[] = {
        {"H.264 1080p with AAC", movie("mp4", h264(), aac), ".mp4", Plays::yes, ""},
        {"VP8 and Vorbis", movie("webm", codec("vp8"), AudioFacts{"vorbis", ""}), ".webm", Plays::yes, ""},
        {"VP9 profile 0 and Opus", movie("webm", codec("vp9", 1280, 720, 8, "Profile 0"), AudioFacts{"opus", ""}), ".webm", Plays::yes, ""},
        {"VP8 in Ogg", movie("ogg", codec("vp8")), ".ogv", Plays::yes, ""},
        {"MP3 alone", movie("mp4", std::nullopt, AudioFacts{"mp3", ""}), ".mp4", Plays::check, kSoundOnly, kMakeAVideo},
        {"a PNG poster", picture("png"), ".png", Plays::yes, ""},
        {"H.264 at 1440p", movie("mp4", h264(2560, 1440)), ".mp4", Plays::check,
         "4K TVs only: the picture is 2560\u00d71440, more than a 1080p TV decodes",
         "Scale it to 1080p: ffmpeg -i in.mp4 -vf scale=-2:1080 -c:v libx264 -pix_fmt yuv420p -c:a copy out.mp4"},
        {"VP9 at 4K", movie("webm", codec("vp9", 3840, 2160)), ".webm", Plays::check,
         "4K TVs only: the picture is 3840\u00d72160, more than a 1080p TV decodes"},
        {"VP8 at 7680×4320: no TV here decodes 8K", movie("webm", codec("vp8", 7680, 4320)), ".webm", Plays::no,
         "no TV plays it: the picture is 7680\u00d74320, more than even a 4K TV decodes",
         "Scale it to 1080p: ffmpeg -i in.mp4 -vf scale=-2:1080 -c:v libx264 -pix_fmt yuv420p -c:a copy out.mp4"},
        // A 1080p decoder takes 8,192 macroblocks a frame: 1920×1088 (1080p without the usual
        // crop) and 1080×1920 upright fit it; 1080×2400 (10,200) does not, though no side is 4K.
        {"H.264 at 1920×1088", movie("mp4", h264(1920, 1088), aac), ".mp4", Plays::yes, ""},
        {"H.264 at 1080×1920, upright", movie("mp4", h264(1080, 1920), aac), ".mp4", Plays::yes, ""},
        {"H.264 at 1080×2400, a tall phone screen", movie("mp4", h264(1080, 2400), aac), ".mp4", Plays::check,
         "4K TVs only: the picture is 1080\u00d72400, more than a 1080p TV decodes"},
        {"H.264 at 4096×2304, the most a 4K decoder takes", movie("mp4", h264(4096, 2304), aac), ".mp4", Plays::check,
         "4K TVs only: the picture is 4096\u00d72304, more than a 1080p TV decodes"},
        {"H.264 at 5120×2880", movie("mp4", h264(5120, 2880), aac), ".mp4", Plays::no,
         "no TV plays it: the picture is 5120\u00d72880, more than even a 4K TV decodes"},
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
        // Every file of the folder, judged by what it is.
        {"a HEIC photo", picture("heic", 4032, 3024), ".heic", Plays::no, "it is a HEIC picture, which TVs and browsers cannot show",
         "Convert it to JPEG: open it in Photos and save a copy as JPEG, or run: magick in.heic out.jpg"},
        {"a TIFF", picture("tiff"), ".tif", Plays::no, "it is a TIFF picture, which TVs and browsers cannot show"},
        {"a Motion JPEG AVI", movie("avi", codec("mjpeg"), AudioFacts{"pcm_s16le", ""}), ".avi", Plays::no,
         "it is an AVI file, which TVs and browsers do not play", "Convert it to MP4: " + kReencode},
        {"a TV recording", movie("mpegts", h264(), aac), ".ts", Plays::no, "it is an MPEG transport stream file, which TVs and browsers do not play",
         "Convert it to MP4: " + kReencode},
        {"a camcorder's M2TS", movie("mpegts", h264(), AudioFacts{"ac3", ""}), ".m2ts", Plays::no,
         "it is an MPEG transport stream file, which TVs and browsers do not play"},
        {"a DVD's .mpg", movie("mpeg", codec("mpeg2video", 720, 576), AudioFacts{"ac3", ""}), ".mpg", Plays::no,
         "it is an MPEG program stream file, which TVs and browsers do not play", "Convert it to MP4: " + kReencode},
        {"an old phone's 3GP", movie("mp4", codec("h263", 176, 144), AudioFacts{"amr_nb", ""}), ".3gp", Plays::no,
         "its video is H.263, which TVs and browsers do not play", "Encode it as H.264 with AAC sound: " + kReencode},
        {"an MKV", movie("matroska", h264(), aac), ".mkv", Plays::check, "may not play in browsers: a Matroska (MKV) file",
         "Put it in an MP4 file, unchanged: ffmpeg -i in.mkv -c copy -movflags +faststart out.mp4"},
        {"an MP3", sound("mp3", "mp3"), ".mp3", Plays::check, kSoundOnly, kMakeAVideo},
        {"an M4A of AAC", sound("mp4", "aac"), ".m4a", Plays::check, kSoundOnly, kMakeAVideo},
        {"an M4A of Apple Lossless", sound("mp4", "alac"), ".m4a", Plays::no,
         "its sound is Apple Lossless, which TVs and browsers do not play, and it has no picture",
         "Convert the sound to AAC: ffmpeg -i in.m4a -c:a aac out.m4a"},
        {"an M4A of AC-3", sound("mp4", "ac3"), ".m4a", Plays::no,
         "its sound is AC-3 (Dolby Digital), which TVs and browsers do not play, and it has no picture"},
        {"a WAV", sound("wav", "pcm_s16le"), ".wav", Plays::check, kSoundOnly},
        {"a FLAC", sound("flac", "flac"), ".flac", Plays::check, kSoundOnly},
        {"Opus in Ogg", sound("ogg", "opus"), ".opus", Plays::check, kSoundOnly},
        {"Vorbis in Ogg", sound("ogg", "vorbis"), ".ogg", Plays::check, kSoundOnly},
        {"Speex in Ogg", sound("ogg", "speex"), ".spx", Plays::no, "its sound is Speex, which TVs and browsers do not play, and it has no picture"},
        {"AAC in ADTS frames", sound("aac", "aac"), ".aac", Plays::check, kSoundOnly},
        {"an SVG drawing", with(named("svg"), [](MediaFacts& f) { f.image = true; }), ".svg", Plays::check,
         "may not show: it is an SVG picture, which many TVs cannot show", "Convert it to PNG: magick in.svg out.png"},
        {"an icon", picture("ico", 48, 48), ".ico", Plays::check, "may not show: it is an icon (ICO) picture, which many TVs cannot show",
         "Convert it to PNG: magick in.ico[0] out.png"},
        {"an AVIF", picture("avif"), ".avif", Plays::check, "may not show: it is an AVIF picture, which many TVs cannot show"},
        {"a JPEG XL", picture("jxl"), ".jxl", Plays::check, "may not show: it is a JPEG XL picture, which many TVs cannot show",
         "Convert it to JPEG: djxl in.jxl out.jpg"},
        {"a JPEG XL named .jpg", picture("jxl"), ".jpg", Plays::check, "may not show: it is really a JPEG XL picture, which many TVs cannot show",
         "Convert it to JPEG: djxl in.jxl out.jpg"},
        {"a video with no ending to its name", movie("mp4", h264(), aac), "", Plays::check,
         "may not play: it is MP4, but its name has no ending (such as .mp4) to tell TVs so",
         "Rename it to end in .mp4, and correct the name in HMIS"},
        {"a picture with no ending to its name", picture("png"), "", Plays::check,
         "may not show: it is a PNG picture, but its name has no ending (such as .jpg) to tell TVs so",
         "Rename it to end in .png, and correct the name in HMIS"},
        {"a video named .dat", movie("mp4", h264(), aac), ".dat", Plays::check, "may not play: it is really MP4 named .dat"},
        {"bytes of no format known here", MediaFacts{}, ".txt", Plays::no, "not a video, picture or sound format this server knows",
         "If the TVs should show it, export it again as an MP4 video (H.264 with AAC sound) or as a JPEG picture; otherwise move "
         "it out of this folder"},
        {"a plain MP3 named .mp4 plays", sound("mp3", "mp3"), ".mp4", Plays::check, "may not play: it is really MP3 sound named .mp4",
         "Rename it to end in .mp3, and correct the name in HMIS"},
        // A copy still under way, by its name or by its bytes.
        {"a whole video still named .part", movie("mp4", h264(), aac), ".part", Plays::check,
         "still being copied or downloaded: its name ends in .part, which goes when that is done",
         "Wait until the copy or download is done and the name no longer ends in .part; then add it in HMIS by that name (if it "
         "never finishes, copy it into the folder again)"},
        {"half a download", with(movie("mp4", h264()), [](MediaFacts& f) { f.truncated = true; }), ".crdownload", Plays::no,
         "still being copied or downloaded: its name ends in .crdownload, which goes when that is done"},
        {"a background transfer's temporary file", MediaFacts{}, ".tmp", Plays::no,
         "still being copied or downloaded: its name ends in .tmp, which goes when that is done"},
        {"a copy that reserved the whole size first", with(movie("mp4", h264(), aac), [](MediaFacts& f) { f.zeroFilled = true; }), ".mp4",
         Plays::no, "incomplete: it is still being copied, or the copy failed (where its data should be, there are only zeros)",
         "Wait for the copy to finish, then refresh this page; if this stays, copy the file into the folder again from its original"},
        // MP2 at a rate its layer does not allow, from the first frame's header.
        {"MP2 at 384 kb/s mono beside a picture", movie("mp4", h264(), AudioFacts{"mp2", "", "mono at 384 kb/s"}), ".mp4", Plays::no,
         "its MP2 sound is at a rate MP2 does not allow (mono at 384 kb/s): browsers refuse the whole file",
         "Keep the picture, convert the sound to AAC: ffmpeg -i in.mp4 -c:v copy -c:a aac out.mp4"},
        {"MP2 at 384 kb/s mono alone", sound("mp3", "mp2", "mono at 384 kb/s"), ".mp2", Plays::no,
         "its MP2 sound is at a rate MP2 does not allow (mono at 384 kb/s): browsers refuse it",
         "Convert the sound to AAC: ffmpeg -i in.mp2 -c:a aac out.m4a"},
        {"MP2 at 192 kb/s mono alone", sound("mp3", "mp2"), ".mp2", Plays::check, kSoundOnly},
        // Pictures larger than any decoder, as videos are.
        {"a picture of 50000×50000", picture("png", 50000, 50000), ".png", Plays::no,
         "its picture size (50000\u00d750000) is larger than any TV or browser shows"},
        {"a picture of 16384×16384, as large as a browser decodes", picture("png", 16384, 16384), ".png", Plays::check,
         "may show slowly or not at all: a very large picture (16384\u00d716384)"},
        {"a picture of 40000×8000: wider than a video may be, not more pixels than a picture", picture("png", 40000, 8000), ".png",
         Plays::check, "may show slowly or not at all: a very large picture (40000\u00d78000)"},
        {"a picture of 23171×23171, one pixel row too many", picture("png", 23171, 23171), ".png", Plays::no,
         "its picture size (23171\u00d723171) is larger than any TV or browser shows"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Playability p = judgeMedia(row.facts, row.extension);
        EXPECT_EQ(p.plays, row.plays);
        EXPECT_EQ(p.notes.empty() ? "" : p.notes[0].reason, row.reason);
        if (!row.fix.empty()) {
            EXPECT_EQ(p.notes.empty() ? "" : p.notes[0].fix, row.fix);
        }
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
