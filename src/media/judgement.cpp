// The judgement table: each finding, how bad it is for a TV, what staff are told, what IT runs.
#include "media/judgement.hpp"

#include <algorithm>
#include <cmath>

#include "support/format.hpp"

namespace qms {

const char* playsWord(Plays plays) {
    switch (plays) {
        case Plays::yes: return "yes";
        case Plays::check: return "check";
        case Plays::no: return "no";
    }
    return "no";
}

namespace {

constexpr std::string_view kReencode =
    "ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart out.mp4";

struct Finder {
    Playability result;
    void add(Plays plays, std::string reason, std::string fix) {
        result.plays = std::max(result.plays, plays);
        result.notes.push_back({std::move(reason), std::move(fix), plays});
    }
};

std::string codecName(std::string_view codec) {
    struct Name { std::string_view codec, name; };
    static constexpr Name names[] = {
        {"h264", "H.264"}, {"hevc", "HEVC (H.265)"}, {"vp8", "VP8"}, {"vp9", "VP9"}, {"av1", "AV1"},
        {"mpeg4", "MPEG-4 Part 2 (DivX, Xvid)"}, {"mpeg2video", "MPEG-2"}, {"mpeg1video", "MPEG-1"},
        {"prores", "ProRes"}, {"mjpeg", "Motion JPEG"}, {"theora", "Theora"}, {"dvvideo", "DV"},
        {"jpeg2000", "JPEG 2000"}, {"ffv1", "FFV1"}, {"aac", "AAC"}, {"mp3", "MP3"}, {"opus", "Opus"},
        {"vorbis", "Vorbis"}, {"ac3", "AC-3 (Dolby Digital)"}, {"eac3", "E-AC-3 (Dolby Digital Plus)"},
        {"dts", "DTS"}, {"truehd", "Dolby TrueHD"}, {"flac", "FLAC"}, {"alac", "Apple Lossless"}, {"mp2", "MP2"},
        {"amr_nb", "AMR"}, {"ac4", "AC-4"}, {"speex", "Speex"}, {"png", "PNG"}, {"gif", "GIF"}, {"webp", "WebP"},
        {"bmp", "BMP"}, {"tiff", "TIFF"}, {"h263", "H.263"}, {"amr_wb", "AMR-WB"}, {"mp1", "MP1"}, {"msmpeg4v3", "DivX 3"},
        {"wmv3", "Windows Media Video"}, {"wmav2", "Windows Media Audio"}, {"vc1", "VC-1"}, {"rawvideo", "uncompressed video"},
        {"pcm_dvd", "PCM"}, {"pcm_bluray", "PCM"}, {"aac_latm", "AAC (LATM)"}, {"jpegxl", "JPEG XL"},
    };
    for (const Name& n : names) {
        if (n.codec == codec) return std::string(n.name);
    }
    if (codec.starts_with("pcm")) return "PCM";
    return "an unusual format";
}

std::string containerName(std::string_view container) {
    struct Name { std::string_view container, name; };
    static constexpr Name names[] = {
        {"mp4", "MP4"}, {"mov", "QuickTime (MOV)"}, {"webm", "WebM"}, {"matroska", "Matroska (MKV)"}, {"ogg", "Ogg"},
        {"png", "PNG"}, {"jpeg", "JPEG"}, {"gif", "GIF"}, {"webp", "WebP"}, {"heic", "HEIC"}, {"avif", "AVIF"},
        {"bmp", "BMP"}, {"tiff", "TIFF"}, {"avi", "AVI"}, {"flv", "Flash (FLV)"}, {"mpeg", "MPEG program stream"},
        {"mpegts", "MPEG transport stream"}, {"asf", "Windows Media (WMV)"}, {"wav", "WAV"}, {"mp3", "MP3"},
        {"aac", "AAC"}, {"flac", "FLAC"}, {"ico", "icon (ICO)"}, {"svg", "SVG"}, {"jxl", "JPEG XL"},
    };
    for (const Name& n : names) {
        if (n.container == container) return std::string(n.name);
    }
    return std::string(container);
}

// The names that fit each container, and what other names are: a picture's, a video's or a
// sound's (the type the TVs are sent comes from the name), or none of those.
struct Names { std::string_view container; std::string_view extensions[7]; };
const Names kFittingNames[] = {
    {"mp4", {".mp4", ".m4v", ".m4a", ".m4b", ".mov", ".3gp", ".3g2"}}, {"mov", {".mov", ".mp4", ".m4v", ".m4a", ".qt"}},
    {"webm", {".webm", ".mkv", ".mka"}}, {"matroska", {".mkv", ".mka", ".webm", ".mk3d"}},
    {"ogg", {".ogg", ".ogv", ".oga", ".opus", ".spx"}}, {"avi", {".avi"}},
    {"mpegts", {".ts", ".mts", ".m2ts", ".m2t", ".tsv", ".trp"}}, {"mpeg", {".mpg", ".mpeg", ".vob", ".mpe", ".m2p", ".mod"}},
    {"flv", {".flv"}}, {"asf", {".wmv", ".wma", ".asf"}}, {"mp3", {".mp3", ".mp2", ".mpa", ".m2a", ".mp1"}},
    {"aac", {".aac", ".adts"}}, {"flac", {".flac"}}, {"wav", {".wav", ".wave"}},
    {"jpeg", {".jpg", ".jpeg", ".jpe", ".jfif"}}, {"png", {".png"}}, {"gif", {".gif"}}, {"webp", {".webp"}},
    {"bmp", {".bmp", ".dib"}}, {"tiff", {".tif", ".tiff"}}, {"heic", {".heic", ".heif", ".hif"}}, {"avif", {".avif"}},
    {"ico", {".ico", ".cur"}}, {"svg", {".svg"}}, {"jxl", {".jxl"}},
};
constexpr std::string_view kPictureNames[] = {".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".webp", ".bmp", ".dib", ".tif",
                                              ".tiff", ".heic", ".heif", ".hif", ".avif", ".ico", ".cur", ".svg", ".jxl"};
constexpr std::string_view kSoundNames[] = {".mp3", ".mp2", ".mpa", ".m2a", ".mp1", ".m4a", ".m4b", ".aac", ".adts", ".flac",
                                            ".wav", ".wave", ".oga", ".opus", ".spx", ".wma", ".mka", ".amr", ".ac3"};

template <std::size_t N>
bool among(const std::string_view (&names)[N], std::string_view extension) {
    return std::find(std::begin(names), std::end(names), extension) != std::end(names);
}

// The containers each extension is served as, and the extension that fits a container.
bool fitsExtension(std::string_view container, std::string_view extension) {
    for (const Names& n : kFittingNames) {
        if (n.container == container) return !extension.empty() && among(n.extensions, extension);
    }
    return true;
}

// Whether the extension is any media type's (a name that says what a file is, rightly or not).
bool fitsAnyName(std::string_view extension) {
    return std::any_of(std::begin(kFittingNames), std::end(kFittingNames),
                       [&](const Names& n) { return !extension.empty() && among(n.extensions, extension); });
}

// The usual ending of a container's files: a file still being copied is judged as if it had it.
std::string_view containerExtension(std::string_view container) {
    for (const Names& n : kFittingNames) {
        if (n.container == container) return n.extensions[0];
    }
    return "";
}

// The endings of a file still being written by whatever copies or downloads it: browsers' (.part,
// .crdownload, .partial, .download, .opdownload), file transfer tools' (.filepart) and the
// temporary names of Windows' background transfers (BIT….tmp) and other tools (.tmp, .temp).
constexpr std::string_view kInProgressNames[] = {".part", ".crdownload", ".partial", ".download", ".opdownload", ".filepart",
                                                 ".tmp", ".temp", ".!ut", ".!qb"};

std::string_view extensionFor(std::string_view container) {
    if (container == "mp3") return ".mp3";
    if (container == "aac") return ".aac";
    if (container == "flac") return ".flac";
    if (container == "wav") return ".wav";
    if (container == "mp4" || container == "mov") return ".mp4";
    if (container == "webm" || container == "matroska") return ".webm";
    if (container == "ogg") return ".ogg";
    if (container == "jpeg") return ".jpg";
    if (container == "png") return ".png";
    if (container == "gif") return ".gif";
    if (container == "webp") return ".webp";
    return "";
}

// "a PNG picture", "an AVI file": the article that the name's first sound takes.
std::string withArticle(std::string_view name) {
    const bool vowelSound = !name.empty() && (std::string_view("AEIOUaeiou").find(name[0]) != std::string_view::npos ||
                                              name.starts_with("MP") || name.starts_with("H.") || name.starts_with("FLV") ||
                                              name.starts_with("SVG"));
    return fmt::format("{} {}", vowelSound ? "an" : "a", name);
}

// The whole instruction that gives a file the name its contents need: a rename where a name
// fits what it is, else a conversion to what the TVs play.
std::string renameFix(std::string_view container, bool image, std::string_view then) {
    const std::string_view extension = extensionFor(container);
    if (!extension.empty()) return fmt::format("Rename it to end in {}{}", extension, then);
    if (image) return fmt::format("Convert it to JPEG: magick in.{} out.jpg{}", container, then);
    return fmt::format("Convert it to MP4: {}{}", kReencode, then);
}

bool isWebPicture(std::string_view container) {
    return container == "png" || container == "jpeg" || container == "gif" || container == "webp";
}

// Chromium's own limits for a decoded video frame: 32767 pixels a side and 2^28 pixels in all.
bool impossibleSize(const VideoFacts& v) {
    return std::max(v.width, v.height) > 32767 || std::uint64_t(v.width) * v.height > (std::uint64_t(1) << 28);
}

// Chromium's for a picture: its four bytes a pixel must fit a 32-bit signed size (so 16384×16384
// shows, and 40000×16384 does not).
bool impossiblePicture(const VideoFacts& v) { return std::uint64_t(v.width) * v.height * 4 > 0x7FFFFFFF; }

// The whole instruction for a picture browsers show that many TVs do not.
std::string pictureConversion(std::string_view container) {
    if (container == "jxl") return "Convert it to JPEG: djxl in.jxl out.jpg";
    if (container == "svg") return "Convert it to PNG: magick in.svg out.png";
    if (container == "ico") return "Convert it to PNG: magick in.ico[0] out.png";
    return "Convert it to JPEG: ffmpeg -i in.img out.jpg";
}

void judgePicture(const MediaFacts& f, std::string_view extension, Finder& find) {
    const bool named = fitsExtension(f.container, extension);
    const std::string what = fmt::format("{}{} picture", named ? "" : "really ", withArticle(containerName(f.container)));
    if (f.container == "heic" || f.container == "tiff") {
        find.add(Plays::no, fmt::format("it is {}, which TVs and browsers cannot show", what),
                 "Convert it to JPEG: open it in Photos and save a copy as JPEG, or run: magick in.heic out.jpg");
        return;
    }
    if (!isWebPicture(f.container)) {
        find.add(Plays::check, fmt::format("may not show: it is {}, which many TVs cannot show", what), pictureConversion(f.container));
    } else if (!named && extension.empty()) {
        find.add(Plays::check,
                 fmt::format("may not show: it is {} picture, but its name has no ending (such as .jpg) to tell TVs so",
                             withArticle(containerName(f.container))),
                 renameFix(f.container, true, ", and correct the name in HMIS"));
    } else if (!named) {
        find.add(Plays::check, fmt::format("may not show: it is {} named {}", what, extension),
                 renameFix(f.container, true, ", and correct the name in HMIS"));
    }
    if (f.video && impossiblePicture(*f.video)) {
        find.add(Plays::no, fmt::format("its picture size ({}\u00d7{}) is larger than any TV or browser shows", f.video->width, f.video->height),
                 "Scale it down to at most 3840 pixels wide: ffmpeg -i in.jpg -vf \"scale='min(3840,iw)':-2\" out.jpg");
    } else if (f.video && (std::max(f.video->width, f.video->height) > 3840 || std::min(f.video->width, f.video->height) > 2160)) {
        find.add(Plays::check,
                 fmt::format("may show slowly or not at all: a very large picture ({}\u00d7{})", f.video->width, f.video->height),
                 "Scale it down to at most 3840 pixels wide: ffmpeg -i in.jpg -vf \"scale='min(3840,iw)':-2\" out.jpg");
    }
}

// What a TV's hardware decoder takes, counted as a decoder counts: 16×16 macroblocks a frame, and
// each side at most the square root of eight frames' worth (H.264's levels; HEVC's and VP9's set
// the same sizes). A 1080p decoder is level 4.1's 8,192 (so 1920×1088, or 1080×1920 upright); a
// 4K one level 5.1's 36,864 (4096×2304).
constexpr std::uint64_t kBlocks1080p = 8192, kBlocks4K = 36864;

bool decoderTakes(const VideoFacts& v, std::uint64_t maxBlocks) {
    const std::uint64_t across = (std::uint64_t(v.width) + 15) / 16, down = (std::uint64_t(v.height) + 15) / 16;
    return across * down <= maxBlocks && across * across <= 8 * maxBlocks && down * down <= 8 * maxBlocks;
}

void judgeVideoSize(const VideoFacts& v, Finder& find) {
    if (impossibleSize(v)) {
        find.add(Plays::no, fmt::format("its picture size ({}\u00d7{}) is larger than any TV or browser shows", v.width, v.height),
                 fmt::format("Export the video again from its source, as H.264 at 1080p: {}", kReencode));
    } else if (!decoderTakes(v, kBlocks4K)) {
        find.add(Plays::no, fmt::format("no TV plays it: the picture is {}\u00d7{}, more than even a 4K TV decodes", v.width, v.height),
                 "Scale it to 1080p: ffmpeg -i in.mp4 -vf scale=-2:1080 -c:v libx264 -pix_fmt yuv420p -c:a copy out.mp4");
    } else if (!decoderTakes(v, kBlocks1080p)) {
        find.add(Plays::check, fmt::format("4K TVs only: the picture is {}\u00d7{}, more than a 1080p TV decodes", v.width, v.height),
                 "Scale it to 1080p: ffmpeg -i in.mp4 -vf scale=-2:1080 -c:v libx264 -pix_fmt yuv420p -c:a copy out.mp4");
    }
}

void judgeVideoTrack(const VideoFacts& v, Finder& find) {
    const std::string name = codecName(v.codec);
    if (v.codec == "h264") {
        const bool deep = v.bitDepth > 8;
        const bool richColour = v.chroma == "4:2:2" || v.chroma == "4:4:4";
        if (deep || richColour) {
            const std::string what = deep && richColour ? fmt::format("{}-bit {}", v.bitDepth, v.chroma)
                                     : deep            ? fmt::format("{}-bit", v.bitDepth)
                                                       : fmt::format("{} colour", v.chroma);
            find.add(Plays::no,
                     fmt::format("{} H.264, which most TVs cannot show (a PC's browser may still play it)", what),
                     "Encode it again as 8-bit 4:2:0: ffmpeg -i in.mp4 -c:v libx264 -pix_fmt yuv420p -c:a copy out.mp4");
        }
    } else if (v.codec == "vp8") {
    } else if (v.codec == "vp9" && (v.bitDepth <= 8 && (v.profile.empty() || v.profile == "Profile 0"))) {
    } else if (v.codec == "vp9" || v.codec == "av1") {
        find.add(Plays::check,
                 fmt::format("newer TVs only: {}{} video", v.bitDepth > 8 ? fmt::format("{}-bit ", v.bitDepth) : "", name),
                 fmt::format("For every TV, encode it as H.264: {}", kReencode));
    } else if (v.codec == "hevc") {
        find.add(Plays::check, "plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video",
                 fmt::format("Encode it as H.264: {}", kReencode));
    } else if (v.codec == "encrypted") {
        find.add(Plays::no, "it is protected (encrypted): no TV can play it from here", "Ask for an unprotected copy of the video");
    } else {
        find.add(Plays::no, fmt::format("its video is {}, which TVs and browsers do not play", name),
                 fmt::format("Encode it as H.264 with AAC sound: {}", kReencode));
    }
}

// MPEG-1 layer 2 at a rate the layer does not allow for its channels: browsers refuse the file.
bool refusedMp2(const AudioFacts& a) { return a.codec == "mp2" && !a.notAllowed.empty(); }

void judgeAudioTrack(const AudioFacts& a, Finder& find) {
    if (a.codec == "aac" || a.codec == "mp3" || a.codec == "opus" || a.codec == "vorbis" || a.codec == "flac") return;
    if (a.codec == "encrypted") {
        find.add(Plays::no, "its sound is protected (encrypted): no TV can play it from here", "Ask for an unprotected copy of the video");
        return;
    }
    if (refusedMp2(a)) {
        find.add(Plays::no, fmt::format("its MP2 sound is at a rate MP2 does not allow ({}): browsers refuse the whole file", a.notAllowed),
                 "Keep the picture, convert the sound to AAC: ffmpeg -i in.mp4 -c:v copy -c:a aac out.mp4");
        return;
    }
    const bool dolby = a.codec == "ac3" || a.codec == "eac3" || a.codec == "dts" || a.codec == "truehd";
    find.add(Plays::check,
             fmt::format("{}: its sound is {}", dolby ? "no sound in browsers" : "no sound on many TVs", codecName(a.codec)),
             "Keep the picture, convert the sound to AAC: ffmpeg -i in.mp4 -c:v copy -c:a aac out.mp4");
}

// The sounds Chromium plays on their own: AAC, MP3 and MP2, Opus, Vorbis, FLAC and WAV's PCM.
bool browsersPlaySound(const AudioFacts& a) {
    return a.codec == "aac" || a.codec == "mp3" || a.codec == "mp2" || a.codec == "opus" || a.codec == "vorbis" || a.codec == "flac" ||
           a.codec == "pcm_u8" || a.codec == "pcm_s16le" || a.codec == "pcm_s24le" || a.codec == "pcm_s32le" || a.codec == "pcm_f32le" ||
           a.codec == "pcm_alaw" || a.codec == "pcm_mulaw";
}

// A file of sound and no picture: it plays, and the TV shows nothing while it does.
void judgeSoundFile(const MediaFacts& f, Finder& find) {
    const AudioFacts a = f.audio.value_or(AudioFacts{"other"});
    if (a.codec == "encrypted") {
        find.add(Plays::no, "its sound is protected (encrypted): no TV can play it from here", "Ask for an unprotected copy of the sound");
    } else if (refusedMp2(a)) {
        find.add(Plays::no, fmt::format("its MP2 sound is at a rate MP2 does not allow ({}): browsers refuse it", a.notAllowed),
                 "Convert the sound to AAC: ffmpeg -i in.mp2 -c:a aac out.m4a");
    } else if (!browsersPlaySound(a)) {
        find.add(Plays::no, fmt::format("its sound is {}, which TVs and browsers do not play, and it has no picture", codecName(a.codec)),
                 "Convert the sound to AAC: ffmpeg -i in.m4a -c:a aac out.m4a");
    } else {
        find.add(Plays::check, "sound only: it plays, but the TV shows no picture",
                 "To show a picture while it plays, make it a video: ffmpeg -f lavfi -i color=c=black:s=1280x720:r=5 -i in.mp3 "
                 "-c:v libx264 -tune stillimage -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart out.mp4");
    }
}

// A name that does not say what the file is: another type's ending, another's of the same kind,
// or none at all. The TVs are sent the type the name says.
void judgeName(const MediaFacts& f, std::string_view extension, Finder& find) {
    if (fitsExtension(f.container, extension)) return;
    const std::string what = f.videoTracks == 0 && f.audioTracks > 0 && f.container != "mp4" && f.container != "mov"
                                 ? containerName(f.container) + " sound"
                                 : containerName(f.container);
    if (extension.empty()) {
        find.add(Plays::check, fmt::format("may not play: it is {}, but its name has no ending (such as .mp4) to tell TVs so", what),
                 renameFix(f.container, false, ", and correct the name in HMIS"));
    } else {
        find.add(Plays::check, fmt::format("may not play: it is really {} named {}", what, extension),
                 renameFix(f.container, false, ", and correct the name in HMIS"));
    }
}

void judgeVideoFile(const MediaFacts& f, std::string_view extension, Finder& find) {
    if (f.container == "avi" || f.container == "flv" || f.container == "mpeg" || f.container == "mpegts" || f.container == "asf") {
        find.add(Plays::no,
                 fmt::format("it is {}{} file, which TVs and browsers do not play", fitsExtension(f.container, extension) ? "" : "really ",
                             withArticle(containerName(f.container))),
                 fmt::format("Convert it to MP4: {}", kReencode));
        return;
    }
    if (f.noMedia) {
        find.add(Plays::no, "it is only the first part of a stream (an initialisation segment), with no picture or sound of its own",
                 "Export the whole video as one MP4 file");
        return;
    }
    if (f.videoTracks == 0 && f.audioTracks == 0) {
        find.add(Plays::no, "it holds no picture and no sound", "Export the video again from its source");
        return;
    }
    if (!fitsExtension(f.container, extension)) {
        judgeName(f, extension, find);
    } else if (f.container == "mov") {
        find.add(Plays::check, "may not play in browsers: a QuickTime (MOV) file",
                 "Put it in an MP4 file, unchanged: ffmpeg -i in.mov -c copy -movflags +faststart out.mp4");
    } else if (f.container == "matroska" && extension != ".webm") {
        find.add(Plays::check, "may not play in browsers: a Matroska (MKV) file",
                 "Put it in an MP4 file, unchanged: ffmpeg -i in.mkv -c copy -movflags +faststart out.mp4");
    }
    if (f.videoTracks == 0) {
        judgeSoundFile(f, find);
    } else if (f.video) {
        judgeVideoTrack(*f.video, find);
        judgeVideoSize(*f.video, find);
    }
    if (f.audio && f.videoTracks > 0) judgeAudioTrack(*f.audio, find);
    if (f.indexFirst == false && !f.fragmented) {
        find.add(Plays::check, "starts slowly: the TV must fetch the end of the file before it can start",
                 "Move the index to the front: ffmpeg -i in.mp4 -c copy -movflags +faststart out.mp4");
    }
}

// A file being written under a name of its own while it is copied or downloaded: the name changes
// when that finishes, and HMIS's value with it. Plays whatever there is of it so far, at best.
void judgeInProgress(const MediaFacts& f, std::string_view extension, Finder& find) {
    const bool whole = !f.zeroFilled && !f.truncated && f.unreadable.empty() && !f.container.empty();
    find.add(whole ? Plays::check : Plays::no,
             fmt::format("still being copied or downloaded: its name ends in {}, which goes when that is done", extension),
             fmt::format("Wait until the copy or download is done and the name no longer ends in {}; then add it in HMIS by that "
                         "name (if it never finishes, copy it into the folder again)",
                         extension));
}

}  // namespace

bool isInProgressName(std::string_view extension) { return among(kInProgressNames, extension); }

Playability judgeMedia(const MediaFacts& f, std::string_view extension) {
    Finder find;
    const bool inProgress = isInProgressName(extension);
    if (inProgress) judgeInProgress(f, extension, find);
    if (f.zeroFilled) {
        find.add(Plays::no, "incomplete: it is still being copied, or the copy failed (where its data should be, there are only zeros)",
                 "Wait for the copy to finish, then refresh this page; if this stays, copy the file into the folder again from its "
                 "original");
    } else if (f.truncated) {
        find.add(Plays::no, "incomplete: it is still being copied, or the copy was cut short",
                 "Wait for the copy to finish, or copy the file into the folder again");
    } else if (!f.unreadable.empty()) {
        find.add(Plays::no, fmt::format("unreadable: {}", f.unreadable),
                 "Copy the file into the folder again from its original; if this stays, export it again");
    } else if (!f.unfinished.empty()) {
        // The file may well play: only this server's reading stopped short of what it needs.
        find.add(Plays::check, fmt::format("could not read all of it ({})", f.unfinished),
                 "Play it once on a TV to be sure; or make it simpler: ffmpeg -i in.mp4 -c copy -movflags +faststart out.mp4");
    } else if (f.container.empty()) {
        find.add(Plays::no, "not a video, picture or sound format this server knows",
                 "If the TVs should show it, export it again as an MP4 video (H.264 with AAC sound) or as a JPEG picture; "
                 "otherwise move it out of this folder");
    } else if (among(kPictureNames, extension) && !f.image) {
        find.add(Plays::no, fmt::format("it is not a picture but {}", containerName(f.container)),
                 renameFix(f.container, false, ", and correct the name in HMIS"));
    } else if (f.image && !inProgress && !among(kPictureNames, extension) && !extension.empty() && fitsAnyName(extension)) {
        find.add(Plays::no,
                 fmt::format("it is {} picture, not {}", withArticle(containerName(f.container)), among(kSoundNames, extension) ? "sound" : "a video"),
                 renameFix(f.container, true, ", and correct the name in HMIS"));
    } else if (f.image) {
        judgePicture(f, inProgress ? containerExtension(f.container) : extension, find);
    } else {
        judgeVideoFile(f, inProgress ? containerExtension(f.container) : extension, find);
    }
    std::stable_sort(find.result.notes.begin(), find.result.notes.end(),
                     [](const PlayNote& a, const PlayNote& b) { return a.plays > b.plays; });
    return find.result;
}

std::string mediaSummary(const MediaFacts& f) {
    std::vector<std::string> parts;
    if (f.video) {
        std::string v = f.image ? containerName(f.container) : codecName(f.video->codec);
        if (v == "an unusual format") v = "other video";
        if (f.video->bitDepth > 8 && !f.image) v += fmt::format(" {}-bit", f.video->bitDepth);
        if (f.video->width > 0 && f.video->height > 0) v += fmt::format(" {}\u00d7{}", f.video->width, f.video->height);
        parts.push_back(v);
    } else if (f.image) {
        parts.push_back(containerName(f.container));
    }
    if (f.audio) {
        std::string a = codecName(f.audio->codec);
        parts.push_back(a == "an unusual format" ? "other sound" : a);
    }
    if (f.durationSeconds && *f.durationSeconds > 0) {
        const auto total = static_cast<long long>(std::llround(*f.durationSeconds));
        parts.push_back(total >= 3600 ? fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60)
                                      : fmt::format("{}:{:02}", total / 60, total % 60));
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " \u00b7 ") + p;
    return out;
}

}  // namespace qms
