// The judgement table: each finding, how bad it is for a TV, what staff are told, what IT runs.
#include "media/judgement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/fix_command.hpp"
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
    if (c.picture || c.shrink) return 4;
    if (c.sound) return 3;
    if (c.container) return 2;
    if (c.index) return 1;
    return 0;
}

struct Finder {
    const MediaFacts& facts;
    std::string_view extension;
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
        {"bmp", "BMP"}, {"tiff", "TIFF"},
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
        {"mpegts", "MPEG transport stream"}, {"asf", "Windows Media (WMV)"},
    };
    for (const Name& n : names) {
        if (n.container == container) return std::string(n.name);
    }
    return std::string(container);
}

// The containers each extension is served as, and the extension that fits a container.
bool fitsExtension(std::string_view container, std::string_view extension) {
    if (extension == ".mp4" || extension == ".m4v") return container == "mp4" || container == "mov";
    if (extension == ".mov") return container == "mov" || container == "mp4";
    if (extension == ".webm") return container == "webm" || container == "matroska";
    if (extension == ".ogg" || extension == ".ogv") return container == "ogg";
    if (extension == ".jpg" || extension == ".jpeg") return container == "jpeg";
    if (extension == ".png" || extension == ".gif" || extension == ".webp") return container == extension.substr(1);
    return true;
}

std::string_view extensionFor(std::string_view container) {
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
    const bool vowelSound = !name.empty() && (std::string_view("AEIOU").find(name[0]) != std::string_view::npos ||
                                              name.starts_with("MP") || name.starts_with("H.") || name.starts_with("FLV"));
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

bool isWebPicture(std::string_view container) {
    return container == "png" || container == "jpeg" || container == "gif" || container == "webp";
}

// The most pixels a picture may have for ImageMagick to scale it on an ordinary PC: past that its
// pixel cache alone needs tens of gigabytes. The same count as Chromium's largest frame.
constexpr std::uint64_t kMostPixelsToConvert = std::uint64_t(1) << 28;

bool largePicture(const MediaFacts& f) {
    return f.video && (std::max(f.video->width, f.video->height) > 3840 || std::min(f.video->width, f.video->height) > 2160);
}

void judgePicture(const MediaFacts& f, std::string_view extension, Finder& find) {
    if (f.container == "heic" || f.container == "tiff") {
        find.add(Plays::no, fmt::format("it is really {} picture, which TVs and browsers cannot show", withArticle(containerName(f.container))),
                 FileChanges{.picture = true});
    } else if (!isWebPicture(f.container)) {
        find.add(Plays::check, fmt::format("may not show: it is really {} picture, which many TVs cannot show", withArticle(containerName(f.container))),
                 FileChanges{.picture = true});
    } else if (!fitsExtension(f.container, extension)) {
        find.add(Plays::check, fmt::format("may not show: it is really {} picture named {}", withArticle(containerName(f.container)), extension),
                 renameOrConvert(f.container, true));
    }
    if (largePicture(f)) {
        std::string reason = fmt::format("may show slowly or not at all: a very large picture ({}\u00d7{})", f.video->width, f.video->height);
        if (std::uint64_t(f.video->width) * f.video->height > kMostPixelsToConvert) {
            find.add(Plays::check, std::move(reason),
                     "Export it again from its source at 3840\u00d72160 or smaller: it is too large to convert on an ordinary PC");
        } else {
            find.add(Plays::check, std::move(reason), FileChanges{.shrink = true});
        }
    }
}

// Chromium's own limits for a video frame: 32767 pixels a side and 2^28 pixels in all.
bool impossibleSize(const VideoFacts& v) {
    return std::max(v.width, v.height) > 32767 || std::uint64_t(v.width) * v.height > (std::uint64_t(1) << 28);
}

bool largerThan1080p(const VideoFacts& v) { return std::max(v.width, v.height) > 1920 || std::min(v.width, v.height) > 1080; }

// ffmpeg's own limit on a frame it decodes (av_image_check_size): past it no command here reads the video.
bool ffmpegReads(const VideoFacts& v) { return (std::uint64_t(v.width) + 128) * (std::uint64_t(v.height) + 128) < (std::uint64_t(1) << 31) / 8; }

void judgeVideoSize(const VideoFacts& v, Finder& find) {
    if (impossibleSize(v)) {
        std::string reason = fmt::format("its picture size ({}\u00d7{}) is larger than any TV or browser shows", v.width, v.height);
        if (ffmpegReads(v)) find.add(Plays::no, std::move(reason), FileChanges{.shrink = true});
        else find.add(Plays::no, std::move(reason), "Export the video again from its source, at 1920\u00d71080 or smaller");
    } else if (largerThan1080p(v)) {
        find.add(Plays::check, fmt::format("4K TVs only: the picture is {}\u00d7{}, larger than 1080p", v.width, v.height),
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

void judgeAudioTrack(const AudioFacts& a, Finder& find) {
    if (a.codec == "aac" || a.codec == "mp3" || a.codec == "opus" || a.codec == "vorbis" || a.codec == "flac") return;
    if (a.codec == "encrypted") {
        find.add(Plays::no, "its sound is protected (encrypted): no TV can play it from here", "Ask for an unprotected copy of the video");
        return;
    }
    const bool dolby = a.codec == "ac3" || a.codec == "eac3" || a.codec == "dts" || a.codec == "truehd";
    find.add(Plays::check, fmt::format("{}: its sound is {}", dolby ? "no sound in browsers" : "no sound on many TVs", codecName(a.codec)),
             FileChanges{.sound = true});
}

void judgeVideoFile(const MediaFacts& f, std::string_view extension, Finder& find) {
    if (f.image) {
        // Whatever makes it a picture TVs show makes it one they show at its size too.
        FileChanges changes = renameOrConvert(f.container, true);
        changes.shrink = largePicture(f);
        find.add(Plays::no, fmt::format("it is {} picture, not a video", withArticle(containerName(f.container))), std::move(changes));
        return;
    }
    if (f.container == "avi" || f.container == "flv" || f.container == "mpeg" || f.container == "mpegts" || f.container == "asf") {
        find.add(Plays::no, fmt::format("it is really {} file, which TVs and browsers do not play", withArticle(containerName(f.container))),
                 reencodeAll());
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
        find.add(Plays::check, fmt::format("may not play: it is really {} named {}", containerName(f.container), extension), nameFix(f));
    } else if (f.container == "mov") {
        find.add(Plays::check, "may not play in browsers: a QuickTime (MOV) file", FileChanges{.container = true});
    }
    if (f.video) {
        judgeVideoTrack(*f.video, find);
        judgeVideoSize(*f.video, find);
    }
    if (f.audio) judgeAudioTrack(*f.audio, find);
    if (f.indexFirst == false && !f.fragmented) {
        find.add(Plays::check, "starts slowly: the TV must fetch the end of the file before it can start", FileChanges{.index = true});
    }
}

}  // namespace

Playability judgeMedia(const MediaFacts& f, std::string_view extension) {
    Finder find{f, extension, {}};
    const bool pictureName = extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".gif" ||
                             extension == ".webp";
    if (f.truncated) {
        find.add(Plays::no, "incomplete: it is still being copied, or the copy was cut short",
                 "Wait for the copy to finish, or copy the file into the folder again");
    } else if (!f.unreadable.empty()) {
        find.add(Plays::no, fmt::format("unreadable: {}", f.unreadable),
                 "Copy the file into the folder again from its original; if this stays, export it again");
    } else if (!f.unfinished.empty()) {
        // The file may well play: only this server's reading stopped short of what it needs.
        find.add(Plays::check, fmt::format("could not read all of it ({})", f.unfinished),
                 fmt::format("Play it once on a TV to be sure; or make it simpler: {}", fixCommand(f, extension, {.index = true})));
    } else if (pictureName) {
        if (f.image) judgePicture(f, extension, find);
        else find.add(Plays::no, fmt::format("it is not a picture but {}", containerName(f.container)), nameFix(f));
    } else {
        judgeVideoFile(f, extension, find);
    }
    return find.finish();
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
