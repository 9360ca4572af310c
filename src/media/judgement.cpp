// The judgement table: each finding, how bad it is for a TV, what staff are told, what IT runs.
#include "media/judgement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/fix_command.hpp"
#include "support/format.hpp"
#include "support/text.hpp"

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

// Each finding with what its fix changes, or the fix itself where no command gives it (ask for
// another copy, wait for the copy). The findings a command fixes share one command, written
// once, on the first of them.
struct Finding {
    PlayNote note;
    FileChanges changes;  // none: note.fix is the fix
};

// How much of the file a finding's fix changes: the fix that changes most fixes the rest too, so
// of two findings as bad as each other it is the one staff read first.
int reach(const Finding& f) {
    const FileChanges& c = f.changes;
    if (!c.any()) return 5;  // a file from elsewhere replaces this one whole
    if (c.picture || c.shrink || c.stillPicture) return 4;
    if (c.sound) return 3;
    if (c.container) return 2;
    if (c.index) return 1;
    return 0;
}

struct Finder {
    const MediaFacts& facts;
    std::string_view extension;  // the one the command names the file by
    std::vector<Finding> found;

    void add(Plays plays, std::string reason, std::string fix) { found.push_back({{std::move(reason), std::move(fix), plays}, {}}); }
    void add(Plays plays, std::string reason, FileChanges changes) {
        found.push_back({{std::move(reason), "", plays}, std::move(changes)});
    }

    // The worst first, and of the equally bad the one whose fix fixes the rest; then every change
    // the findings need in one command.
    Playability finish() {
        std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
            return a.note.plays != b.note.plays ? a.note.plays > b.note.plays : reach(a) > reach(b);
        });
        FileChanges all;
        for (const Finding& f : found) all |= f.changes;
        Playability result;
        bool commandGiven = false;
        for (Finding& f : found) {
            if (f.changes.any()) {
                f.note.fix = commandGiven ? "The command above fixes this too" : fixInstruction(facts, extension, all);
                commandGiven = true;
            }
            result.plays = std::max(result.plays, f.note.plays);
            result.notes.push_back(std::move(f.note));
        }
        return result;
    }
};

// The changes that make a file H.264 with AAC in MP4, for what TVs do not play at all.
FileChanges reencodeAll() { return {.picture = true, .sound = true, .container = true}; }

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

// What gives a file the name its contents need: a new name where one fits what it is, else a
// conversion to what the TVs play.
FileChanges renameOrConvert(std::string_view container, bool image) {
    const std::string_view extension = extensionFor(container);
    if (!extension.empty()) return {.rename = std::string(extension)};
    if (image) return {.picture = true};
    return reencodeAll();
}

// The codecs a WebM file may hold: a Matroska file of only these is fixed by its name alone.
bool webmCodecs(const MediaFacts& f) {
    const bool picture = !f.video || f.video->codec == "vp8" || f.video->codec == "vp9" || f.video->codec == "av1";
    const bool sound = !f.audio || f.audio->codec == "vorbis" || f.audio->codec == "opus";
    return picture && sound;
}

// What a video under the wrong name needs: Matroska with H.264 or AAC under a WebM name is what a
// TV's own player refuses, so it goes into MP4, unchanged, which every player takes.
FileChanges nameFix(const MediaFacts& f) {
    if (f.container == "matroska" && !webmCodecs(f)) return {.container = true};
    return renameOrConvert(f.container, false);
}

// Sound with no picture: whatever else its fix does, it makes the file a video, with a black
// picture, since the TVs show nothing while sound alone plays.
bool soundAlone(const MediaFacts& f) { return !f.image && f.videoTracks == 0 && f.audioTracks > 0; }

bool isWebPicture(std::string_view container) {
    return container == "png" || container == "jpeg" || container == "gif" || container == "webp";
}

// The most pixels a picture may have for ImageMagick to scale it on an ordinary PC: past that its
// pixel cache alone needs tens of gigabytes. The same count as Chromium's largest video frame.
constexpr std::uint64_t kMostPixelsToConvert = std::uint64_t(1) << 28;

bool largePicture(const MediaFacts& f) {
    return f.video && (std::max(f.video->width, f.video->height) > 3840 || std::min(f.video->width, f.video->height) > 2160);
}

// What a picture TVs may not show needs: made one they show, and at a size they show. Past the
// pixels an ordinary PC converts, only its source gives a smaller one; a JPEG XL is converted by
// its own decoder, which cannot scale it, so a large one comes from its source too.
void addPictureFix(const MediaFacts& f, Plays plays, std::string reason, FileChanges changes, Finder& find) {
    changes.shrink = changes.shrink || largePicture(f);
    if (changes.shrink && std::uint64_t(f.video->width) * f.video->height > kMostPixelsToConvert) {
        find.add(plays, std::move(reason), "Export it again from its source at 3840\u00d72160 or smaller: it is too large to convert on an ordinary PC");
    } else if (f.container == "jxl" && changes.shrink) {
        find.add(plays, std::move(reason), "Export it again from its source as a JPEG at 3840\u00d72160 or smaller");
    } else {
        find.add(plays, std::move(reason), std::move(changes));
    }
}

// Chromium's own limits for a decoded video frame: 32767 pixels a side and 2^28 pixels in all.
bool impossibleSize(const VideoFacts& v) {
    return std::max(v.width, v.height) > 32767 || std::uint64_t(v.width) * v.height > (std::uint64_t(1) << 28);
}

// Chromium's for a picture: its four bytes a pixel must fit a 32-bit signed size (so 16384×16384
// shows, and 40000×16384 does not).
// Four bytes a pixel must fit a signed 32-bit size. Compared as pixels, since 4 × 2^31 × 2^31
// does not fit 64 bits.
bool impossiblePicture(const VideoFacts& v) { return std::uint64_t(v.width) * v.height > 0x7FFFFFFF / 4; }

void judgePicture(const MediaFacts& f, std::string_view extension, Finder& find) {
    const bool named = fitsExtension(f.container, extension);
    const std::string what = fmt::format("{}{} picture", named ? "" : "really ", withArticle(containerName(f.container)));
    if (f.container == "heic" || f.container == "tiff") {
        addPictureFix(f, Plays::no, fmt::format("it is {}, which TVs and browsers cannot show", what), {.picture = true}, find);
    } else if (!isWebPicture(f.container)) {
        addPictureFix(f, Plays::check, fmt::format("may not show: it is {}, which many TVs cannot show", what), {.picture = true}, find);
    } else if (!named && extension.empty()) {
        find.add(Plays::check,
                 fmt::format("may not show: it is {} picture, but its name has no ending (such as .jpg) to tell TVs so",
                             withArticle(containerName(f.container))),
                 renameOrConvert(f.container, true));
    } else if (!named) {
        find.add(Plays::check, fmt::format("may not show: it is {} named {}", what, extension), renameOrConvert(f.container, true));
    }
    if (!f.video || !largePicture(f)) return;
    const bool impossible = impossiblePicture(*f.video);
    std::string reason = impossible
                             ? fmt::format("its picture size ({}\u00d7{}) is larger than any TV or browser shows", f.video->width, f.video->height)
                             : fmt::format("may show slowly or not at all: a very large picture ({}\u00d7{})", f.video->width, f.video->height);
    addPictureFix(f, impossible ? Plays::no : Plays::check, std::move(reason), {.shrink = true}, find);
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

// ffmpeg's own limit on a frame it decodes (av_image_check_size): past it no command here reads the video.
bool ffmpegReads(const VideoFacts& v) {
    // Either side past 2^31 fails the rule anyway; checked first so that the product fits 64 bits.
    if (v.width >= (1u << 31) || v.height >= (1u << 31)) return false;
    return (std::uint64_t(v.width) + 128) * (std::uint64_t(v.height) + 128) < (std::uint64_t(1) << 31) / 8;
}

void judgeVideoSize(const VideoFacts& v, Finder& find) {
    if (impossibleSize(v)) {
        std::string reason = fmt::format("its picture size ({}\u00d7{}) is larger than any TV or browser shows", v.width, v.height);
        if (ffmpegReads(v)) find.add(Plays::no, std::move(reason), FileChanges{.shrink = true});
        else find.add(Plays::no, std::move(reason), "Export the video again from its source, at 1920\u00d71080 or smaller");
    } else if (!decoderTakes(v, kBlocks4K)) {
        find.add(Plays::no, fmt::format("no TV plays it: the picture is {}\u00d7{}, more than even a 4K TV decodes", v.width, v.height),
                 FileChanges{.shrink = true});
    } else if (!decoderTakes(v, kBlocks1080p)) {
        find.add(Plays::check, fmt::format("4K TVs only: the picture is {}\u00d7{}, more than a 1080p TV decodes", v.width, v.height),
                 FileChanges{.shrink = true});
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
            find.add(Plays::no, fmt::format("{} H.264, which most TVs cannot show (a PC's browser may still play it)", what),
                     FileChanges{.picture = true});
        }
    } else if (v.codec == "vp8") {
    } else if (v.codec == "vp9" && (v.bitDepth <= 8 && (v.profile.empty() || v.profile == "Profile 0"))) {
    } else if (v.codec == "vp9" || v.codec == "av1") {
        find.add(Plays::check,
                 fmt::format("newer TVs only: {}{} video", v.bitDepth > 8 ? fmt::format("{}-bit ", v.bitDepth) : "", name),
                 FileChanges{.picture = true});
    } else if (v.codec == "hevc") {
        find.add(Plays::check, "plays on many TVs' own players, but not in browsers or on the HMIS display page: HEVC (H.265) video",
                 FileChanges{.picture = true});
    } else if (v.codec == "encrypted") {
        find.add(Plays::no, "it is protected (encrypted): no TV can play it from here", "Ask for an unprotected copy of the video");
    } else {
        find.add(Plays::no, fmt::format("its video is {}, which TVs and browsers do not play", name), FileChanges{.picture = true});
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
                 FileChanges{.sound = true});
        return;
    }
    const bool dolby = a.codec == "ac3" || a.codec == "eac3" || a.codec == "dts" || a.codec == "truehd";
    find.add(Plays::check, fmt::format("{}: its sound is {}", dolby ? "no sound in browsers" : "no sound on many TVs", codecName(a.codec)),
             FileChanges{.sound = true});
}

// The sounds Chromium plays on their own: AAC, MP3 and MP2, Opus, Vorbis, FLAC and WAV's PCM.
bool browsersPlaySound(const AudioFacts& a) {
    return a.codec == "aac" || a.codec == "mp3" || a.codec == "mp2" || a.codec == "opus" || a.codec == "vorbis" || a.codec == "flac" ||
           a.codec == "pcm_u8" || a.codec == "pcm_s16le" || a.codec == "pcm_s24le" || a.codec == "pcm_s32le" || a.codec == "pcm_f32le" ||
           a.codec == "pcm_alaw" || a.codec == "pcm_mulaw";
}

// A file of sound and no picture: it plays, and the TV shows nothing while it does. Its fix makes
// it a video with a black picture, the sound converted to AAC on the way.
void judgeSoundFile(const MediaFacts& f, Finder& find) {
    const AudioFacts a = f.audio.value_or(AudioFacts{"other"});
    if (a.codec == "encrypted") {
        find.add(Plays::no, "its sound is protected (encrypted): no TV can play it from here", "Ask for an unprotected copy of the sound");
    } else if (refusedMp2(a)) {
        find.add(Plays::no, fmt::format("its MP2 sound is at a rate MP2 does not allow ({}): browsers refuse it", a.notAllowed),
                 FileChanges{.sound = true, .stillPicture = true});
    } else if (!browsersPlaySound(a)) {
        find.add(Plays::no, fmt::format("its sound is {}, which TVs and browsers do not play, and it has no picture", codecName(a.codec)),
                 FileChanges{.sound = true, .stillPicture = true});
    } else {
        find.add(Plays::check, "sound only: it plays, but the TV shows no picture", FileChanges{.stillPicture = true});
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
        find.add(Plays::check, fmt::format("may not play: it is {}, but its name has no ending (such as .mp4) to tell TVs so", what), nameFix(f));
    } else {
        find.add(Plays::check, fmt::format("may not play: it is really {} named {}", what, extension), nameFix(f));
    }
}

void judgeVideoFile(const MediaFacts& f, std::string_view extension, Finder& find) {
    if (f.container == "avi" || f.container == "flv" || f.container == "mpeg" || f.container == "mpegts" || f.container == "asf") {
        // Made H.264 in MP4 whatever it holds, and at a size a 1080p TV decodes.
        FileChanges changes = reencodeAll();
        changes.shrink = f.video && !decoderTakes(*f.video, kBlocks1080p);
        find.add(Plays::no,
                 fmt::format("it is {}{} file, which TVs and browsers do not play", fitsExtension(f.container, extension) ? "" : "really ",
                             withArticle(containerName(f.container))),
                 std::move(changes));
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
        find.add(Plays::check, "may not play in browsers: a QuickTime (MOV) file", FileChanges{.container = true});
    } else if (f.container == "matroska" && extension != ".webm") {
        // What a WebM file may hold needs only that name; the rest goes into MP4, unchanged.
        find.add(Plays::check, "may not play in browsers: a Matroska (MKV) file",
                 webmCodecs(f) ? FileChanges{.rename = ".webm"} : FileChanges{.container = true});
    }
    if (f.videoTracks == 0) {
        judgeSoundFile(f, find);
    } else if (f.video) {
        judgeVideoTrack(*f.video, find);
        judgeVideoSize(*f.video, find);
    }
    if (f.audio && f.videoTracks > 0) judgeAudioTrack(*f.audio, find);
    if (f.indexFirst == false && !f.fragmented) {
        find.add(Plays::check, "starts slowly: the TV must fetch the end of the file before it can start", FileChanges{.index = true});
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

namespace {

Playability judgeNamed(const MediaFacts& f, std::string_view extension) {
    const bool inProgress = isInProgressName(extension);
    // A copy under way is judged, and its command written, as the file it becomes.
    const std::string_view judgedAs = inProgress ? containerExtension(f.container) : extension;
    Finder find{f, judgedAs, {}};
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
                 fmt::format("Play it once on a TV to be sure; or make it simpler: {}", fixCommand(f, judgedAs, {.index = true})));
    } else if (f.container.empty()) {
        find.add(Plays::no, "not a video, picture or sound format this server knows",
                 "If the TVs should show it, export it again as an MP4 video (H.264 with AAC sound) or as a JPEG picture; "
                 "otherwise move it out of this folder");
    } else if (among(kPictureNames, extension) && !f.image) {
        FileChanges changes = nameFix(f);
        changes.stillPicture = soundAlone(f);
        find.add(Plays::no, fmt::format("it is not a picture but {}", containerName(f.container)), std::move(changes));
    } else if (f.image && !inProgress && !among(kPictureNames, extension) && !extension.empty() && fitsAnyName(extension)) {
        // Whatever makes it a picture TVs show makes it one they show at its size too.
        addPictureFix(f, Plays::no,
                      fmt::format("it is {} picture, not {}", withArticle(containerName(f.container)), among(kSoundNames, extension) ? "sound" : "a video"),
                      renameOrConvert(f.container, true), find);
    } else if (f.image) {
        judgePicture(f, judgedAs, find);
    } else {
        judgeVideoFile(f, judgedAs, find);
    }
    return find.finish();
}

}  // namespace

Playability judgeMedia(const MediaFacts& f, std::string_view extension) {
    // The ending is quoted in reasons that the page and /status.json show: a control character or a
    // direction mark in it is written out rather than passed on to turn or hide the text. None of
    // them is in an ending the judgement knows, so the verdict itself is the same.
    return judgeNamed(f, visibleText(extension));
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
