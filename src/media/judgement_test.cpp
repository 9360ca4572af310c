// The judgement table over facts alone, one row for each row of the clinic guide's table and for the
// edges of the size rule: what a file is decides plays, check or won't play, and every note is a
// whole sentence with a whole instruction.
#include "media/judgement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qms {
namespace {

// Builds the facts a film's bytes would give, so each row names just what sets it apart. Leaving
// out `audio` means a file without sound, and nullopt for `video` means sound alone or, with
// neither, the row that holds no picture and no sound. Nothing here marks the facts as truncated,
// fragmented, unfinished or a still picture: a row that needs one of those adds it through with().
MediaFacts movie(std::string container, std::optional<VideoFacts> video, std::optional<AudioFacts> audio = std::nullopt) {
    MediaFacts f;
    // The parameters are moved from here on, so the lines below read `f.container`, `f.video` and
    // `f.audio` instead. A test of `container` after this line would see a string whose content is
    // no longer specified, and the index rule would go wrong without a compile error.
    f.container = std::move(container);
    f.video = std::move(video);
    f.audio = std::move(audio);
    // The track counts follow from what was given, one or zero, so they cannot disagree with the
    // optionals. H.264 with AAC gives 1 and 1, and captions only gives 0 and 0. A row about a file
    // with two sound tracks would have to set the count itself.
    f.videoTracks = f.video ? 1 : 0;
    f.audioTracks = f.audio ? 1 : 0;
    // The `||` binds tighter than the `?:`, so this reads as: MP4 or QuickTime gets true,
    // everything else gets nullopt. Three states matter: true is an index at the front, false is
    // one at the end, and nullopt is a container for which the question is not asked, such as WebM
    // or Ogg. With false as the default, every plain MP4 row would gain the "starts slowly"
    // finding and the Plays::yes rows would fail.
    f.indexFirst = f.container == "mp4" || f.container == "mov" ? std::optional<bool>(true) : std::nullopt;
    // An ordinary length, the same for each film and sound. No reason or fix expected in these
    // tables mentions it, so it only keeps the facts from looking like those of a file with no
    // known length.
    f.durationSeconds = 45;
    return f;
}
// The defaults describe a film that plays on a 1080p TV, so a row that passes nothing adds no
// finding about its picture. 1920×1080 is 120 by 68 macroblocks of 16×16, the last row being
// partly filled: 8,160, within the 8,192 the size rows below are built around. 2560×1440 is 160 by
// 90, or 14,400, and so is expected to be for 4K TVs only.
VideoFacts h264(std::uint32_t w = 1920, std::uint32_t h = 1080, int depth = 8, std::string chroma = "4:2:0") {
    // The values go in by position, in the order of VideoFacts: depth and chroma come before the
    // size, though the parameters take the size first. Width and height have one type, so swapping
    // them would compile. The profile stays "High" even for the 10-bit and 4:2:2 rows, so what
    // those rows expect has to come from the depth and chroma and not from the profile's name.
    return {"h264", "High", depth, std::move(chroma), w, h};
}
// For pictures other than H.264. 1280×720 is 80 by 45 macroblocks, or 3,600, well inside what a
// 1080p TV decodes, so the codec is judged alone unless a row gives a larger size. The profile
// comes last because few rows need it; those that do must also spell out the size and depth before
// it, as the 10-bit VP9 row does.
VideoFacts codec(std::string name, std::uint32_t w = 1280, std::uint32_t h = 720, int depth = 8, std::string profile = "") {
    // The chroma is fixed at 4:2:0, so no row built here can test another colour format; h264()
    // takes it as a parameter for that. ProRes and the encrypted track get the same value, and
    // their rows expect findings about the codec alone.
    return {std::move(name), std::move(profile), depth, "4:2:0", w, h};
}
// Facts of a still picture, with no sound, index or length set. At the default size the expected
// magick commands only convert. The 4032×3024 HEIC row expects a -resize as well, and 8000×6000
// also brings the "very large picture" finding. Still pictures have a pixel limit of their own:
// 40000×8000 is 320,000,000 pixels and is only doubtful, while 23171×23171 is 536,895,241, which
// at four bytes a pixel passes 2^31 bytes, and is refused.
MediaFacts picture(std::string container, std::uint32_t w = 1920, std::uint32_t h = 1080) {
    MediaFacts f;
    // Copied, not moved as in movie(), because `container` is read twice more below to name the
    // codec.
    f.container = container;
    // This flag is what tells a still from a film, since both carry their size in `video`. The
    // rows that put a picture under .mp4 rest on it ("not a video"), as does the AVI named .jpg,
    // which lacks it and is expected to be "not a picture".
    f.image = true;
    // A still's size and codec live in `video`, as the AVIF in the hostile test shows when it is
    // probed. The codec has the container's name except for JPEG, whose codec is "mjpeg". The
    // Motion JPEG AVI row uses that same codec name, so only the container and the image flag keep
    // a photo apart from such a film. The two branches of the `?:` differ in type, and the result
    // is a std::string.
    f.video = VideoFacts{container == "jpeg" ? "mjpeg" : container, "", 8, "", w, h};
    return f;
}
// Changes a few facts of a builder's result in the middle of a table row, where no statement could
// stand. `f` is taken by value, so a temporary from movie() or an empty MediaFacts{} both work and
// nothing is shared between rows. One lambda may set several fields, as the fragmented row does
// with a comma: the index at the end and the fragments together are what make it play without a
// finding.
template <class Change>
MediaFacts with(MediaFacts f, Change change) {
    // `change` has to take its argument by reference. A lambda taking MediaFacts by value would
    // also compile here, but it would edit its own copy, and the row would silently test the
    // unchanged facts.
    change(f);
    return f;
}

// Facts of a file with sound and no picture. `notAllowed` is the text for a rate the format
// forbids, such as "mono at 384 kb/s". Empty means the rate is fine, and it alone turns the MP2
// rows from "sound only: it plays" into a refusal. The container and the codec are separate
// because they often differ: Opus in Ogg, or MP2 in a file whose container is "mp3".
MediaFacts sound(std::string container, std::string codec, std::string notAllowed = "") {
    // movie() does the shared work, so sound gets the same length and track counts: nullopt for
    // the picture gives 0 video tracks and 1 audio track. The empty string between the codec and
    // `notAllowed` is the profile, which must be there because the values go in by position.
    MediaFacts f = movie(std::move(container), std::nullopt, AudioFacts{std::move(codec), "", std::move(notAllowed)});
    // Narrower than the rule in movie(): only a container of exactly "mp4" has an index here, and
    // "mov" would be set back to nullopt. It reads `f.container` because the parameter was moved
    // from in the line above.
    f.indexFirst = f.container == "mp4" ? std::optional<bool>(true) : std::nullopt;
    return f;
}
// Facts in which only the format is known: no tracks, no size and no length. The SVG row adds the
// image flag to it, which makes a picture whose size cannot be judged, so its command is expected
// without a -resize.
MediaFacts named(std::string container) {
    MediaFacts f;
    f.container = std::move(container);
    return f;
}

// What a fit to 1920×1080 adds to a command, as staff copy it.
const std::string kFit = R"(-vf "scale='min(1920,iw)':'min(1080,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2")";

// The command that makes sound alone a video with a black picture, as staff copy it.
std::string blackPicture(const std::string& extension) {
    // There are two inputs: the black picture is input 0 and the sound file is input 1, and the
    // two -map options take the picture from the first and the sound from the second. Without them
    // ffmpeg would choose for itself and could pick a cover image in the sound file. The colour
    // source never ends, so -shortest is what stops the encoding when the sound does. The
    // extension goes in unquoted: ".mp3" gives "-i in.mp3".
    return "ffmpeg -f lavfi -i color=c=black:s=1280x720:r=5 -i in" + extension +
           " -map 0:v -map 1:a -c:v libx264 -tune stillimage -pix_fmt yuv420p -c:a aac -ac 2 -shortest -movflags +faststart out.mp4";
}

// Runs judgeMedia on facts built by hand, without a probe, so a failure here is about the
// judgement and not about reading bytes. A row compares the overall verdict and the first note
// only. A file with several findings may have more notes than its row shows; the next test
// compares those in full.
TEST(Judgement, TheTable) {
    // Sound that MP4 takes unchanged. Rows that encode the picture again from MP4 or QuickTime
    // with this sound expect "-c:a copy", rows with other sound expect "-c:a aac -ac 2", and rows
    // with no sound expect no -c:a at all. The transport stream recording is the exception: its
    // AAC is expected to be encoded again.
    const AudioFacts aac{"aac", "LC"};
    // A short name for the rows. The text in front of it may be several adjacent literals, which
    // the compiler joins first; the std::string then makes each + a string concatenation, which
    // two bare literals could not do. The filter takes the smaller of each side and its limit,
    // keeps the shape and evens out the result: 2560×1080 becomes 1920×810, and 161×97 becomes
    // 160×96.
    const std::string fit = kFit;
    // The first note's reason and its whole fix: the decisive finding, and one command for all.
    struct Row { const char* name; MediaFacts facts; std::string extension; Plays plays; std::string reason, fix; };
    // In each row the facts say what the bytes are and the extension says what the name claims;
    // the misnamed rows are those where the two disagree. A row that plays leaves reason and fix
    // empty, which the loop reads as "no notes at all". Rows next to each other often mark two
    // sides of one limit: 4096×2304 is 36,864 macroblocks and plays on 4K TVs, while 5120×2880 is
    // 57,600 and plays on none. Change such a pair together.
    const Row rows[] = {
        {"H.264 1080p with AAC", movie("mp4", h264(), aac), ".mp4", Plays::yes, "", ""},
        {"VP8 and Vorbis", movie("webm", codec("vp8"), AudioFacts{"vorbis", ""}), ".webm", Plays::yes, "", ""},
        {"VP9 profile 0 and Opus", movie("webm", codec("vp9", 1280, 720, 8, "Profile 0"), AudioFacts{"opus", ""}), ".webm", Plays::yes, "", ""},
        {"VP8 in Ogg", movie("ogg", codec("vp8")), ".ogv", Plays::yes, "", ""},
        {"MP3 alone", movie("mp4", std::nullopt, AudioFacts{"mp3", ""}), ".mp4", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video: " + blackPicture(".mp4")},
        {"a PNG poster", picture("png"), ".png", Plays::yes, "", ""},
        {"H.264 at 1440p", movie("mp4", h264(2560, 1440), aac), ".mp4", Plays::check,
         "4K TVs only: the picture is 2560\u00d71440, more than a 1080p TV decodes",
         "Scale it down to fit 1920\u00d71080: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p " + fit + " -c:a copy -movflags +faststart out.mp4"},
        // Wider than 16:9: fitting the height alone would keep it 2560 wide.
        {"H.264 at 2560×1080", movie("mp4", h264(2560, 1080)), ".mp4", Plays::check,
         "4K TVs only: the picture is 2560\u00d71080, more than a 1080p TV decodes",
         "Scale it down to fit 1920\u00d71080: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p " + fit + " -movflags +faststart out.mp4"},
        {"VP9 at 4K", movie("webm", codec("vp9", 3840, 2160)), ".webm", Plays::check,
         "4K TVs only: the picture is 3840\u00d72160, more than a 1080p TV decodes",
         "Scale it down to fit 1920\u00d71080 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.webm "
         "-c:v libx264 -pix_fmt yuv420p " + fit + " -movflags +faststart out.mp4"},
        {"VP8 at 7680×4320", movie("webm", codec("vp8", 7680, 4320)), ".webm", Plays::no,
         "no TV plays it: the picture is 7680\u00d74320, more than even a 4K TV decodes",
         "Scale it down to fit 1920\u00d71080 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.webm "
         "-c:v libx264 -pix_fmt yuv420p " + fit + " -movflags +faststart out.mp4"},
        {"a picture wider than any decoder takes", movie("webm", codec("vp9", 40000, 360)), ".webm", Plays::no,
         "its picture size (40000\u00d7360) is larger than any TV or browser shows",
         "Scale it down to fit 1920\u00d71080 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.webm "
         "-c:v libx264 -pix_fmt yuv420p " + fit + " -movflags +faststart out.mp4"},
        {"a picture larger than ffmpeg reads", movie("webm", codec("av1", 20000, 20000)), ".webm", Plays::no,
         "its picture size (20000\u00d720000) is larger than any TV or browser shows",
         "Export the video again from its source, at 1920\u00d71080 or smaller"},
        {"the index at the end", with(movie("mp4", h264(), aac), [](MediaFacts& f) { f.indexFirst = false; }), ".mp4", Plays::check,
         "starts slowly: the TV must fetch the end of the file before it can start",
         "Move the index to the front: ffmpeg -i in.mp4 -c copy -movflags +faststart out.mp4"},
        {"the index at the end of a fragmented file", with(movie("mp4", h264()), [](MediaFacts& f) { f.indexFirst = false, f.fragmented = true; }),
         ".mp4", Plays::yes, "", ""},
        {"10-bit H.264", movie("mp4", h264(1920, 1080, 10), aac), ".mp4", Plays::no,
         "10-bit H.264, which most TVs cannot show (a PC's browser may still play it)",
         "Encode it as H.264: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p -c:a copy -movflags +faststart "
         "out.mp4"},
        {"4:2:2 H.264", movie("mp4", h264(1920, 1080, 8, "4:2:2")), ".mp4", Plays::no,
         "4:2:2 colour H.264, which most TVs cannot show (a PC's browser may still play it)",
         "Encode it as H.264: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p -movflags +faststart out.mp4"},
        {"HEVC", movie("mp4", codec("hevc"), aac), ".mp4", Plays::check,
         "plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video",
         "Encode it as H.264: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p -c:a copy -movflags +faststart "
         "out.mp4"},
        // An iPhone's recording: the picture decides, and the one command also leaves QuickTime.
        {"HEVC at 4K in QuickTime", movie("mov", codec("hevc", 3840, 2160), aac), ".mov", Plays::check,
         "plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video",
         "Encode it as H.264 at 1920\u00d71080 or smaller in an MP4 file, and correct the name in HMIS: "
         "ffmpeg -i in.mov -c:v libx264 -pix_fmt yuv420p " + fit + " -c:a copy -movflags +faststart out.mp4"},
        {"10-bit VP9", movie("webm", codec("vp9", 1280, 720, 10, "Profile 2"), AudioFacts{"opus", ""}), ".webm", Plays::check,
         "newer TVs only: 10-bit VP9 video",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.webm -c:v libx264 "
         "-pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"AV1", movie("webm", codec("av1")), ".webm", Plays::check,
         "newer TVs only: AV1 video",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.webm -c:v libx264 "
         "-pix_fmt yuv420p -movflags +faststart out.mp4"},
        {"ProRes with PCM sound", movie("mov", codec("prores"), AudioFacts{"pcm_s16le", ""}), ".mov", Plays::no,
         "its video is ProRes, which TVs and browsers do not play",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.mov -c:v libx264 "
         "-pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart out.mp4"},
        // An odd size the encoder refuses, evened out by the same fit.
        {"Theora at 161×97", movie("ogg", codec("theora", 161, 97), AudioFacts{"vorbis", ""}), ".ogv", Plays::no,
         "its video is Theora, which TVs and browsers do not play",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.ogv -c:v libx264 "
         "-pix_fmt yuv420p " + fit + " -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"AC-3 sound", movie("mp4", h264(), AudioFacts{"ac3", ""}), ".mp4", Plays::check,
         "no sound in browsers: its sound is AC-3 (Dolby Digital)",
         "Keep the picture, convert the sound to AAC: ffmpeg -i in.mp4 -c:v copy -c:a aac -ac 2 -movflags "
         "+faststart out.mp4"},
        // A camera's recording: the sound decides, since the tracks cannot go into MP4 unchanged.
        {"H.264 with PCM sound in QuickTime", movie("mov", h264(), AudioFacts{"pcm_s16le", ""}), ".mov", Plays::check,
         "no sound on many TVs: its sound is PCM",
         "Keep the picture, convert the sound to AAC in an MP4 file, and correct the name in HMIS: ffmpeg -i "
         "in.mov -c:v copy -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"AC-3 sound alone", movie("mp4", std::nullopt, AudioFacts{"ac3", ""}), ".mp4", Plays::no,
         "its sound is AC-3 (Dolby Digital), which TVs and browsers do not play, and it has no picture",
         "Convert the sound to AAC, in a video with a black picture: " + blackPicture(".mp4")},
        {"Apple Lossless alone", movie("mp4", std::nullopt, AudioFacts{"alac", ""}), ".mp4", Plays::no,
         "its sound is Apple Lossless, which TVs and browsers do not play, and it has no picture",
         "Convert the sound to AAC, in a video with a black picture: " + blackPicture(".mp4")},
        {"Speex alone in Ogg", movie("ogg", std::nullopt, AudioFacts{"speex", ""}), ".ogg", Plays::no,
         "its sound is Speex, which TVs and browsers do not play, and it has no picture",
         "Convert the sound to AAC, in a video with a black picture, and correct the name in HMIS: " + blackPicture(".ogg")},
        {"VP8 with Speex in Ogg", movie("ogg", codec("vp8"), AudioFacts{"speex", ""}), ".ogv", Plays::check,
         "no sound on many TVs: its sound is Speex",
         "Keep the picture, convert the sound to Vorbis: ffmpeg -i in.ogv -c:v copy -c:a libvorbis -ac 2 "
         "out.ogv"},
        {"a QuickTime file", movie("mov", h264(), aac), ".mov", Plays::check,
         "may not play in browsers: a QuickTime (MOV) file",
         "Put it in an MP4 file, unchanged, and correct the name in HMIS: ffmpeg -i in.mov -c copy -movflags "
         "+faststart out.mp4"},
        {"WebM named .mp4", movie("webm", codec("vp8")), ".mp4", Plays::check,
         "may not play: it is really WebM named .mp4",
         "Rename it to end in .webm, and correct the name in HMIS"},
        {"Matroska with VP9 and Opus named .mp4", movie("matroska", codec("vp9"), AudioFacts{"opus", ""}), ".mp4", Plays::check,
         "may not play: it is really Matroska (MKV) named .mp4",
         "Rename it to end in .webm, and correct the name in HMIS"},
        // H.264 under a WebM name is what a TV's own player refuses; in MP4 every player takes it.
        {"Matroska with H.264 named .mp4", movie("matroska", h264(), aac), ".mp4", Plays::check,
         "may not play: it is really Matroska (MKV) named .mp4",
         "Put it in an MP4 file, unchanged: ffmpeg -i in.mp4 -c copy -movflags +faststart out.mp4"},
        {"MP4 named .webm", movie("mp4", h264(), aac), ".webm", Plays::check,
         "may not play: it is really MP4 named .webm",
         "Rename it to end in .mp4, and correct the name in HMIS"},
        {"still copying", with(movie("mp4", h264()), [](MediaFacts& f) { f.truncated = true; }), ".mp4", Plays::no,
         "incomplete: it is still being copied, or the copy was cut short",
         "Wait for the copy to finish, or copy the file into the folder again"},
        {"a broken structure", with(MediaFacts{}, [](MediaFacts& f) { f.unreadable = "a box is smaller than its own header"; }), ".mp4",
         Plays::no,
         "unreadable: a box is smaller than its own header",
         "Copy the file into the folder again from its original; if this stays, export it again"},
        {"a walk a limit ended", with(MediaFacts{}, [](MediaFacts& f) { f.container = "mp4", f.unfinished = "it has more boxes than are read"; }),
         ".mp4", Plays::check,
         "could not read all of it (it has more boxes than are read)",
         "Play it once on a TV to be sure; or make it simpler: ffmpeg -i in.mp4 -c copy -movflags +faststart "
         "out.mp4"},
        {"a WebM walk a limit ended", with(MediaFacts{}, [](MediaFacts& f) { f.container = "webm", f.unfinished = "it has more elements than are read"; }),
         ".webm", Plays::check,
         "could not read all of it (it has more elements than are read)",
         "Play it once on a TV to be sure; or make it simpler: ffmpeg -i in.webm -c copy out.webm"},
        {"captions only", movie("mp4", std::nullopt), ".mp4", Plays::no,
         "it holds no picture and no sound",
         "Export the video again from its source"},
        {"an initialisation segment", with(movie("mp4", h264()), [](MediaFacts& f) { f.noMedia = true; }), ".mp4", Plays::no,
         "it is only the first part of a stream (an initialisation segment), with no picture or sound of its "
         "own",
         "Export the whole video as one MP4 file"},
        // Nothing known of its tracks: the fit and the sound are there in case.
        {"an AVI named .mp4", with(MediaFacts{}, [](MediaFacts& f) { f.container = "avi"; }), ".mp4", Plays::no,
         "it is really an AVI file, which TVs and browsers do not play",
         "Encode it as H.264 in an MP4 file: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p " + fit + " -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"encrypted video", movie("mp4", codec("encrypted")), ".mp4", Plays::no,
         "it is protected (encrypted): no TV can play it from here",
         "Ask for an unprotected copy of the video"},
        {"encrypted sound", movie("webm", codec("vp8"), AudioFacts{"encrypted", ""}), ".webm", Plays::no,
         "its sound is protected (encrypted): no TV can play it from here",
         "Ask for an unprotected copy of the video"},
        {"a huge photo", picture("jpeg", 8000, 6000), ".jpg", Plays::check,
         "may show slowly or not at all: a very large picture (8000\u00d76000)",
         R"(Scale it down to fit 3840×2160: magick in.jpg -resize "3840x2160>" out.jpg)"},
        {"HEIC named .jpg", picture("heic"), ".jpg", Plays::no,
         "it is really a HEIC picture, which TVs and browsers cannot show",
         "Convert it to JPEG: open it in Photos and save a copy as JPEG, or run: magick in.jpg out.jpg"},
        {"a large HEIC named .jpg", picture("heic", 5712, 4284), ".jpg", Plays::no,
         "it is really a HEIC picture, which TVs and browsers cannot show",
         R"(Convert it to JPEG at 3840×2160 or smaller: magick in.jpg -resize "3840x2160>" out.jpg)"},
        {"TIFF named .png", picture("tiff"), ".png", Plays::no,
         "it is really a TIFF picture, which TVs and browsers cannot show",
         "Convert it to PNG: magick in.png out.png"},
        {"AVIF named .jpg", picture("avif"), ".jpg", Plays::check,
         "may not show: it is really an AVIF picture, which many TVs cannot show",
         "Convert it to JPEG: magick in.jpg out.jpg"},
        {"a PNG named .jpg", picture("png"), ".jpg", Plays::check,
         "may not show: it is really a PNG picture named .jpg",
         "Rename it to end in .png, and correct the name in HMIS"},
        // Named for what TVs show, so HMIS keeps its value.
        {"a huge PNG named .jpg", picture("png", 8000, 6000), ".jpg", Plays::check,
         "may show slowly or not at all: a very large picture (8000\u00d76000)",
         R"(Scale it down to fit 3840×2160: magick in.jpg -resize "3840x2160>" out.jpg)"},
        {"HEIC named .mp4", picture("heic"), ".mp4", Plays::no,
         "it is a HEIC picture, not a video",
         "Convert it to JPEG, and correct the name in HMIS: open it in Photos and save a copy as JPEG, or "
         "run: magick in.mp4 out.jpg"},
        {"AVIF named .mp4", picture("avif"), ".mp4", Plays::no,
         "it is an AVIF picture, not a video",
         "Convert it to JPEG, and correct the name in HMIS: magick in.mp4 out.jpg"},
        {"a PNG named .mp4", picture("png"), ".mp4", Plays::no,
         "it is a PNG picture, not a video",
         "Rename it to end in .png, and correct the name in HMIS"},
        // A name is anyone's text, and the command is pasted into a shell.
        {"HEVC under a name a shell would run", movie("mp4", codec("hevc"), aac), ".mp4$(reboot)", Plays::check,
         "plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video",
         "Encode it as H.264, and correct the name in HMIS: ffmpeg -i in -c:v libx264 -pix_fmt yuv420p -c:a "
         "copy -movflags +faststart out.mp4"},
        {"an AVI named .jpg", with(MediaFacts{}, [](MediaFacts& f) { f.container = "avi"; }), ".jpg", Plays::no,
         "it is not a picture but AVI",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.jpg -c:v libx264 "
         "-pix_fmt yuv420p " + fit + " -c:a aac -ac 2 -movflags +faststart out.mp4"},
        // A 1080p decoder takes 8,192 macroblocks a frame: 1920×1088 (1080p without the usual
        // crop) and 1080×1920 upright fit it; 1080×2400 (10,200) does not, though no side is 4K.
        {"H.264 at 1920×1088", movie("mp4", h264(1920, 1088), aac), ".mp4", Plays::yes, "", ""},
        {"H.264 at 1080×1920, upright", movie("mp4", h264(1080, 1920), aac), ".mp4", Plays::yes, "", ""},
        {"H.264 at 1080×2400, a tall phone screen", movie("mp4", h264(1080, 2400), aac), ".mp4", Plays::check,
         "4K TVs only: the picture is 1080\u00d72400, more than a 1080p TV decodes",
         "Scale it down to fit 1920\u00d71080: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p " + fit + " -c:a copy -movflags +faststart out.mp4"},
        {"H.264 at 4096×2304, the most a 4K decoder takes", movie("mp4", h264(4096, 2304), aac), ".mp4", Plays::check,
         "4K TVs only: the picture is 4096\u00d72304, more than a 1080p TV decodes",
         "Scale it down to fit 1920\u00d71080: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p " + fit + " -c:a copy -movflags +faststart out.mp4"},
        {"H.264 at 5120×2880", movie("mp4", h264(5120, 2880), aac), ".mp4", Plays::no,
         "no TV plays it: the picture is 5120\u00d72880, more than even a 4K TV decodes",
         "Scale it down to fit 1920\u00d71080: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p " + fit + " -c:a copy -movflags +faststart out.mp4"},
        // Every file of the folder, judged by what it is.
        {"a HEIC photo", picture("heic", 4032, 3024), ".heic", Plays::no,
         "it is a HEIC picture, which TVs and browsers cannot show",
         R"(Convert it to JPEG at 3840×2160 or smaller, and correct the name in HMIS: magick in.heic -resize )"
         R"("3840x2160>" out.jpg)"},
        {"a TIFF", picture("tiff"), ".tif", Plays::no,
         "it is a TIFF picture, which TVs and browsers cannot show",
         "Convert it to JPEG, and correct the name in HMIS: open it in Photos and save a copy as JPEG, or "
         "run: magick in.tif out.jpg"},
        {"a Motion JPEG AVI", movie("avi", codec("mjpeg"), AudioFacts{"pcm_s16le", ""}), ".avi", Plays::no,
         "it is an AVI file, which TVs and browsers do not play",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.avi -c:v libx264 "
         "-pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"a TV recording", movie("mpegts", h264(), aac), ".ts", Plays::no,
         "it is an MPEG transport stream file, which TVs and browsers do not play",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.ts -c:v libx264 "
         "-pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"a camcorder's M2TS", movie("mpegts", h264(), AudioFacts{"ac3", ""}), ".m2ts", Plays::no,
         "it is an MPEG transport stream file, which TVs and browsers do not play",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.m2ts -c:v libx264 "
         "-pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"a DVD's .mpg", movie("mpeg", codec("mpeg2video", 720, 576), AudioFacts{"ac3", ""}), ".mpg", Plays::no,
         "it is an MPEG program stream file, which TVs and browsers do not play",
         "Encode it as H.264 in an MP4 file, and correct the name in HMIS: ffmpeg -i in.mpg -c:v libx264 "
         "-pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"an old phone's 3GP", movie("mp4", codec("h263", 176, 144), AudioFacts{"amr_nb", ""}), ".3gp", Plays::no,
         "its video is H.263, which TVs and browsers do not play",
         "Encode it as H.264, and correct the name in HMIS: ffmpeg -i in.3gp -c:v libx264 -pix_fmt yuv420p "
         "-c:a aac -ac 2 -movflags +faststart out.mp4"},
        {"an MKV", movie("matroska", h264(), aac), ".mkv", Plays::check,
         "may not play in browsers: a Matroska (MKV) file",
         "Put it in an MP4 file, unchanged, and correct the name in HMIS: ffmpeg -i in.mkv -c copy -movflags "
         "+faststart out.mp4"},
        {"an MP3", sound("mp3", "mp3"), ".mp3", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".mp3")},
        {"an M4A of AAC", sound("mp4", "aac"), ".m4a", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".m4a")},
        {"an M4A of Apple Lossless", sound("mp4", "alac"), ".m4a", Plays::no,
         "its sound is Apple Lossless, which TVs and browsers do not play, and it has no picture",
         "Convert the sound to AAC, in a video with a black picture, and correct the name in HMIS: " + blackPicture(".m4a")},
        {"an M4A of AC-3", sound("mp4", "ac3"), ".m4a", Plays::no,
         "its sound is AC-3 (Dolby Digital), which TVs and browsers do not play, and it has no picture",
         "Convert the sound to AAC, in a video with a black picture, and correct the name in HMIS: " + blackPicture(".m4a")},
        {"a WAV", sound("wav", "pcm_s16le"), ".wav", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".wav")},
        {"a FLAC", sound("flac", "flac"), ".flac", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".flac")},
        {"Opus in Ogg", sound("ogg", "opus"), ".opus", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".opus")},
        {"Vorbis in Ogg", sound("ogg", "vorbis"), ".ogg", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".ogg")},
        {"Speex in Ogg", sound("ogg", "speex"), ".spx", Plays::no,
         "its sound is Speex, which TVs and browsers do not play, and it has no picture",
         "Convert the sound to AAC, in a video with a black picture, and correct the name in HMIS: " + blackPicture(".spx")},
        {"AAC in ADTS frames", sound("aac", "aac"), ".aac", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".aac")},
        {"an SVG drawing", with(named("svg"), [](MediaFacts& f) { f.image = true; }), ".svg", Plays::check,
         "may not show: it is an SVG picture, which many TVs cannot show",
         "Convert it to PNG, and correct the name in HMIS: magick in.svg out.png"},
        {"an icon", picture("ico", 48, 48), ".ico", Plays::check,
         "may not show: it is an icon (ICO) picture, which many TVs cannot show",
         R"(Convert it to PNG, and correct the name in HMIS: magick "in.ico[0]" out.png)"},
        {"an AVIF", picture("avif"), ".avif", Plays::check,
         "may not show: it is an AVIF picture, which many TVs cannot show",
         "Convert it to JPEG, and correct the name in HMIS: magick in.avif out.jpg"},
        {"a JPEG XL", picture("jxl"), ".jxl", Plays::check,
         "may not show: it is a JPEG XL picture, which many TVs cannot show",
         "Convert it to JPEG, and correct the name in HMIS: djxl in.jxl out.jpg"},
        {"a JPEG XL named .jpg", picture("jxl"), ".jpg", Plays::check,
         "may not show: it is really a JPEG XL picture, which many TVs cannot show",
         "Convert it to JPEG: djxl in.jpg out.jpg"},
        {"a video with no ending to its name", movie("mp4", h264(), aac), "", Plays::check,
         "may not play: it is MP4, but its name has no ending (such as .mp4) to tell TVs so",
         "Rename it to end in .mp4, and correct the name in HMIS"},
        {"a picture with no ending to its name", picture("png"), "", Plays::check,
         "may not show: it is a PNG picture, but its name has no ending (such as .jpg) to tell TVs so",
         "Rename it to end in .png, and correct the name in HMIS"},
        {"a video named .dat", movie("mp4", h264(), aac), ".dat", Plays::check,
         "may not play: it is really MP4 named .dat",
         "Rename it to end in .mp4, and correct the name in HMIS"},
        {"bytes of no format known here", MediaFacts{}, ".txt", Plays::no,
         "not a video, picture or sound format this server knows",
         "If the TVs should show it, export it again as an MP4 video (H.264 with AAC sound) or as a JPEG "
         "picture; otherwise move it out of this folder"},
        {"a plain MP3 named .mp4 plays", sound("mp3", "mp3"), ".mp4", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video: " + blackPicture(".mp4")},
        // A copy still under way, by its name or by its bytes.
        {"a whole video still named .part", movie("mp4", h264(), aac), ".part", Plays::check,
         "still being copied or downloaded: its name ends in .part, which goes when that is done",
         "Wait until the copy or download is done and the name no longer ends in .part; then add it in HMIS "
         "by that name (if it never finishes, copy it into the folder again)"},
        {"half a download", with(movie("mp4", h264()), [](MediaFacts& f) { f.truncated = true; }), ".crdownload", Plays::no,
         "still being copied or downloaded: its name ends in .crdownload, which goes when that is done",
         "Wait until the copy or download is done and the name no longer ends in .crdownload; then add it in "
         "HMIS by that name (if it never finishes, copy it into the folder again)"},
        {"a background transfer's temporary file", MediaFacts{}, ".tmp", Plays::no,
         "still being copied or downloaded: its name ends in .tmp, which goes when that is done",
         "Wait until the copy or download is done and the name no longer ends in .tmp; then add it in HMIS by "
         "that name (if it never finishes, copy it into the folder again)"},
        {"a copy that reserved the whole size first", with(movie("mp4", h264(), aac), [](MediaFacts& f) { f.zeroFilled = true; }), ".mp4",
         Plays::no,
         "incomplete: it is still being copied, or the copy failed (where its data should be, there are only "
         "zeros)",
         "Wait for the copy to finish, then refresh this page; if this stays, copy the file into the folder "
         "again from its original"},
        // MP2 at a rate its layer does not allow, from the first frame's header.
        {"MP2 at 384 kb/s mono beside a picture", movie("mp4", h264(), AudioFacts{"mp2", "", "mono at 384 kb/s"}), ".mp4", Plays::no,
         "its MP2 sound is at a rate MP2 does not allow (mono at 384 kb/s): browsers refuse the whole file",
         "Keep the picture, convert the sound to AAC: ffmpeg -i in.mp4 -c:v copy -c:a aac -ac 2 -movflags "
         "+faststart out.mp4"},
        {"MP2 at 384 kb/s mono alone", sound("mp3", "mp2", "mono at 384 kb/s"), ".mp2", Plays::no,
         "its MP2 sound is at a rate MP2 does not allow (mono at 384 kb/s): browsers refuse it",
         "Convert the sound to AAC, in a video with a black picture, and correct the name in HMIS: " + blackPicture(".mp2")},
        {"MP2 at 192 kb/s mono alone", sound("mp3", "mp2"), ".mp2", Plays::check,
         "sound only: it plays, but the TV shows no picture",
         "To show a picture while it plays, make it a video, and correct the name in HMIS: " + blackPicture(".mp2")},
        // Pictures larger than any decoder, as videos are.
        {"a picture of 50000×50000", picture("png", 50000, 50000), ".png", Plays::no,
         "its picture size (50000\u00d750000) is larger than any TV or browser shows",
         "Export it again from its source at 3840\u00d72160 or smaller: it is too large to convert on an "
         "ordinary PC"},
        {"a picture of 16384×16384, as large as a browser decodes", picture("png", 16384, 16384), ".png", Plays::check,
         "may show slowly or not at all: a very large picture (16384\u00d716384)",
         R"(Scale it down to fit 3840×2160: magick in.png -resize "3840x2160>" out.png)"},
        {"a picture of 40000×8000: wider than a video may be, not more pixels than a picture", picture("png", 40000, 8000), ".png",
         Plays::check,
         "may show slowly or not at all: a very large picture (40000\u00d78000)",
         "Export it again from its source at 3840\u00d72160 or smaller: it is too large to convert on an "
         "ordinary PC"},
        {"a picture of 23171×23171, one pixel row too many", picture("png", 23171, 23171), ".png", Plays::no,
         "its picture size (23171\u00d723171) is larger than any TV or browser shows",
         "Export it again from its source at 3840\u00d72160 or smaller: it is too large to convert on an "
         "ordinary PC"},
    };
    // The checks below are all EXPECT and not ASSERT, so one wrong row does not hide the rows
    // after it. A change to a shared phrase shows every row it touches in one run.
    for (const Row& row : rows) {
        // Puts the row's name on each failure in this pass of the loop. Without it, all rows would
        // fail at the same few source lines and nothing would tell which file was meant.
        SCOPED_TRACE(row.name);
        const Playability p = judgeMedia(row.facts, row.extension);
        // The verdict is compared on its own because it belongs to the whole file, while reason
        // and fix belong to its first note. A right sentence with the wrong verdict still fails.
        EXPECT_EQ(p.plays, row.plays);
        // A file that plays has no notes, and notes[0] of an empty vector is undefined behaviour,
        // so the empty case is turned into "" first. That also makes the check work both ways: a
        // Plays::yes row fails if a note with a reason turns up, and a row with a reason fails if
        // no note does.
        EXPECT_EQ(p.notes.empty() ? "" : p.notes[0].reason, row.reason);
        // The whole text is compared, command included, since staff paste it as it stands: an
        // option in another order or one space too many fails the row. A new encoding option
        // therefore means changing every row whose command carries it.
        EXPECT_EQ(p.notes.empty() ? "" : p.notes[0].fix, row.fix);
        // From here on the later notes are checked too. The row does not list them, but their
        // wording has to keep the same form as the first one's.
        for (const PlayNote& n : p.notes) {
            // Catches the wrong article before a name that starts with a capital A, where a
            // format's name was put into a fixed sentence: "it is really a AVI file" would contain
            // "a A", "it is really an AVI file" does not. Other vowels are not covered here; "an
            // SVG" and "an MPEG" are held only by the rows' own texts.
            EXPECT_EQ(n.reason.find("a A"), std::string::npos) << n.reason;
            // A command comes last, after the colon that ends what it does, so it can be copied whole.
            const std::size_t command = std::min({n.fix.find("ffmpeg "), n.fix.find("magick "), n.fix.find("djxl ")});
            // npos is the largest size_t, so the minimum above is the place of the earliest
            // command word, and is npos only when none of the three was found. Fixes such as
            // "Rename it to end in .webm, and correct the name in HMIS" have no command and skip
            // this check.
            if (command != std::string::npos) {
                // Looks at the two characters just before the command. In "Convert it to JPEG:
                // magick in.png out.png" the word starts at 20, and the characters at 18 and 19
                // are the colon and the space. A fix must therefore have words before its command:
                // with the command at 0 the subtraction would wrap and substr would throw, which
                // fails the test as well.
                EXPECT_EQ(n.fix.substr(command - 2, 2), ": ") << n.fix;
            }
            // These endings are what is left when a part of the sentence came out empty: "Rename
            // it to end in" without its extension, a comma with no clause after it, or a space
            // before a missing command. The fix is streamed into the message, so the broken
            // sentence can be read straight from the failure.
            EXPECT_FALSE(n.fix.ends_with(" ") || n.fix.ends_with(" in") || n.fix.ends_with(",")) << "a whole instruction: " << n.fix;
        }
    }
}

// Every note of a file with more than one finding: the one whose fix fixes the rest first, the
// command for all once, and what it covers said so.
TEST(Judgement, OneCommandForAllOfAFilesFindings) {
    // The same fit as in the table above. It is expected only where the size calls for it: the 4K
    // rows here carry it, while the HEVC download at 1280×720 does not.
    const std::string fit = kFit;
    // Each row holds the full list of notes, and each note gives its reason, its fix and how bad
    // it is, in that order. The file's overall verdict has no field and is not compared here; the
    // table above covers that.
    struct Row { const char* name; MediaFacts facts; std::string extension; std::vector<PlayNote> notes; };
    // In every row the worst note stands first, and the order of the rest is part of what is
    // tested. The iPhone row shows how one command covers four equal findings: encoding as H.264
    // removes the HEVC, the fit brings 3840×2160 down to 1920×1080, out.mp4 leaves QuickTime, and
    // +faststart moves the index. Where the first fix is no command, as with protected or
    // downloading files, the later note keeps its own command instead of pointing to one above.
    const Row rows[] = {
        {"4K HEVC from an iPhone, with its index at the end",
         with(movie("mov", codec("hevc", 3840, 2160), AudioFacts{"aac", "LC"}), [](MediaFacts& f) { f.indexFirst = false; }), ".mov",
         {{"plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video",
           "Encode it as H.264 at 1920\u00d71080 or smaller in an MP4 file, and correct the name in HMIS: ffmpeg -i in.mov -c:v libx264 "
           "-pix_fmt yuv420p " + fit + " -c:a copy -movflags +faststart out.mp4", Plays::check},
          {"4K TVs only: the picture is 3840\u00d72160, more than a 1080p TV decodes", "The command above fixes this too", Plays::check},
          {"may not play in browsers: a QuickTime (MOV) file", "The command above fixes this too", Plays::check},
          {"starts slowly: the TV must fetch the end of the file before it can start", "The command above fixes this too", Plays::check}}},
        {"10-bit H.264 at 4K with AC-3 sound", movie("mp4", h264(3840, 2160, 10), AudioFacts{"ac3", ""}), ".mp4",
         {{"10-bit H.264, which most TVs cannot show (a PC's browser may still play it)",
           "Encode it as H.264 at 1920\u00d71080 or smaller: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p " + fit +
               " -c:a aac -ac 2 -movflags +faststart out.mp4", Plays::no},
          {"4K TVs only: the picture is 3840\u00d72160, more than a 1080p TV decodes", "The command above fixes this too", Plays::check},
          {"no sound in browsers: its sound is AC-3 (Dolby Digital)", "The command above fixes this too", Plays::check}}},
        // No command makes a protected picture play: that fix comes first, and the command after
        // it is for the copy that comes instead.
        {"protected video with its index at the end", with(movie("mp4", codec("encrypted")), [](MediaFacts& f) { f.indexFirst = false; }), ".mp4",
         {{"it is protected (encrypted): no TV can play it from here", "Ask for an unprotected copy of the video", Plays::no},
          {"starts slowly: the TV must fetch the end of the file before it can start",
           "Move the index to the front: ffmpeg -i in.mp4 -c copy -movflags +faststart out.mp4", Plays::check}}},
        {"a large HEIC named .mp4", picture("heic", 5712, 4284), ".mp4",
         {{"it is a HEIC picture, not a video",
           R"(Convert it to JPEG at 3840×2160 or smaller, and correct the name in HMIS: magick in.mp4 -resize "3840x2160>" out.jpg)", Plays::no}}},
        {"a large TIFF named .jpg", picture("tiff", 8000, 6000), ".jpg",
         {{"it is really a TIFF picture, which TVs and browsers cannot show",
           R"(Convert it to JPEG at 3840×2160 or smaller: magick in.jpg -resize "3840x2160>" out.jpg)", Plays::no},
          {"may show slowly or not at all: a very large picture (8000\u00d76000)", "The command above fixes this too", Plays::check}}},
        // The video the command makes is what its MP4 name says, so the name stays.
        {"MP3 sound named .mp4", sound("mp3", "mp3"), ".mp4",
         {{"sound only: it plays, but the TV shows no picture",
           "To show a picture while it plays, make it a video: " + blackPicture(".mp4"), Plays::check},
          {"may not play: it is really MP3 sound named .mp4", "The command above fixes this too", Plays::check}}},
        // A download is fixed when it is whole, under the name it will then have.
        {"HEVC still downloading", movie("mp4", codec("hevc"), AudioFacts{"aac", "LC"}), ".part",
         {{"still being copied or downloaded: its name ends in .part, which goes when that is done",
           "Wait until the copy or download is done and the name no longer ends in .part; then add it in HMIS by that name (if it "
           "never finishes, copy it into the folder again)", Plays::check},
          {"plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video",
           "Encode it as H.264: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p -c:a copy -movflags +faststart out.mp4", Plays::check}}},
        // djxl converts but does not scale: a large one comes from its source as a JPEG.
        {"a large JPEG XL", picture("jxl", 8000, 6000), ".jxl",
         {{"may not show: it is a JPEG XL picture, which many TVs cannot show",
           "Export it again from its source as a JPEG at 3840\u00d72160 or smaller", Plays::check},
          {"may show slowly or not at all: a very large picture (8000\u00d76000)",
           "Export it again from its source as a JPEG at 3840\u00d72160 or smaller", Plays::check}}},
        // A transport stream holding 4K is fitted on the way into MP4.
        {"a 4K TV recording", movie("mpegts", h264(3840, 2160), AudioFacts{"ac3", ""}), ".ts",
         {{"it is an MPEG transport stream file, which TVs and browsers do not play",
           "Encode it as H.264 at 1920\u00d71080 or smaller in an MP4 file, and correct the name in HMIS: ffmpeg -i in.ts -c:v libx264 "
           "-pix_fmt yuv420p " + fit + " -c:a aac -ac 2 -movflags +faststart out.mp4", Plays::no}}},
        // An icon under a video's name: ImageMagick knows it by its bytes; its first picture is taken.
        {"an icon named .mp4", picture("ico", 48, 48), ".mp4",
         {{"it is an icon (ICO) picture, not a video",
           R"(Convert it to PNG, and correct the name in HMIS: magick "in.mp4[0]" out.png)", Plays::no}}},
    };
    // As in the table above, each row is judged on its own, and a failing one does not stop the
    // next.
    for (const Row& row : rows) {
        // The comparison below prints whole lists of notes, so the row's name is the quickest way
        // to the file that failed.
        SCOPED_TRACE(row.name);
        // Compares the vectors whole, so a missing note, an extra one or two in another order all
        // fail. This is what shows that a finding is left out on purpose: the 4K transport stream
        // with AC-3 sound expects a single note, with its size and sound handled inside that
        // note's command and not reported separately.
        EXPECT_EQ(judgeMedia(row.facts, row.extension).notes, row.notes);
    }
}

}  // namespace
}  // namespace qms
