// The one command for all of a file's problems: ffmpeg for videos and sound, ImageMagick for
// pictures, each option there because some file TVs are given needs it.
#include "media/fix_command.hpp"

#include <algorithm>

#include "support/format.hpp"

namespace qms {

FileChanges& FileChanges::operator|=(const FileChanges& other) {
    picture = picture || other.picture;
    shrink = shrink || other.shrink;
    sound = sound || other.sound;
    container = container || other.container;
    index = index || other.index;
    stillPicture = stillPicture || other.stillPicture;
    if (rename.empty()) rename = other.rename;
    return *this;
}

namespace {

// Fits within 1920×1080 whichever side is over, after ffmpeg has turned a phone's portrait
// recording upright, keeping the shape and never enlarging; H.264 in 4:2:0 needs even sides, so
// it also evens out a size such as 161×97.
constexpr std::string_view kFitVideo =
    "-vf \"scale='min(1920,iw)':'min(1080,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2\"";
// ImageMagick's ">" shrinks only what is larger; quoted, since a shell reads ">" as a redirection.
constexpr std::string_view kFitPicture = "-resize \"3840x2160>\"";
// Two channels: AAC and Vorbis refuse sound whose channel layout the decoder leaves unsaid (ffmpeg
// 5.1's Speex decoder says "1 channels"), and every TV plays stereo.
constexpr std::string_view kStereo = "-ac 2";
// A black picture at a few frames a second, for sound alone: the first input, mapped by number so
// that a cover picture in the sound file is not taken instead of it.
constexpr std::string_view kBlackPicture = "-f lavfi -i color=c=black:s=1280x720:r=5";
constexpr std::string_view kStillOptions = "-map 0:v -map 1:a -c:v libx264 -tune stillimage -pix_fmt yuv420p";

enum class Family { mp4, webm, ogg };

// The extension as the command may name it: a file's name is anyone's text, and what the page
// writes is pasted into a shell, so only a dot and a few letters or digits pass; else "in".
std::string_view placeholderExtension(std::string_view extension) {
    const bool plain = extension.size() >= 2 && extension.size() <= 10 && extension[0] == '.' &&
                       std::all_of(extension.begin() + 1, extension.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    return plain ? extension : std::string_view();
}

bool isPictureExtension(std::string_view extension) {
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png" || extension == ".gif" || extension == ".webp";
}

// Drawings and icons keep their sharp edges and clear background as PNG; photos go to JPEG.
std::string_view pictureExtensionFor(std::string_view container) {
    if (container == "png" || container == "svg" || container == "ico") return ".png";
    if (container == "gif") return ".gif";
    if (container == "webp") return ".webp";
    return ".jpg";
}

std::string_view pictureFormatName(std::string_view extension) {
    if (extension == ".png") return "PNG";
    if (extension == ".gif") return "GIF";
    if (extension == ".webp") return "WebP";
    return "JPEG";
}

bool webmPicture(const std::optional<VideoFacts>& v) { return !v || v->codec == "vp8" || v->codec == "vp9" || v->codec == "av1"; }

// Where the result goes: MP4 whenever the picture is made H.264 or the tracks must leave their
// container; a WebM or Ogg file whose picture is its own keeps its kind, with Vorbis sound.
Family familyFor(const MediaFacts& f, const FileChanges& c) {
    if (c.picture || c.shrink || c.container || c.stillPicture) return Family::mp4;
    if ((f.container == "webm" || f.container == "matroska") && webmPicture(f.video)) return Family::webm;
    if (f.container == "ogg" && (!f.video || f.video->codec == "vp8")) return Family::ogg;
    return Family::mp4;
}

// The name it is served under where that fits what the command writes, so HMIS keeps its value.
std::string outExtension(const MediaFacts& f, std::string_view extension, Family family) {
    switch (family) {
        case Family::mp4:
            return extension == ".mp4" || extension == ".m4v" || extension == ".m4a" ? std::string(extension) : ".mp4";
        case Family::webm: return ".webm";
        case Family::ogg:
            return extension == ".ogg" || extension == ".ogv" || extension == ".oga" ? std::string(extension)
                   : f.video                                                        ? ".ogv"
                                                                                    : ".ogg";
    }
    return ".mp4";
}

std::string pictureOutExtension(const MediaFacts& f, std::string_view extension) {
    if (isPictureExtension(extension)) return std::string(extension);
    return std::string(pictureExtensionFor(f.container));
}

// Not knowing the size, or an odd one, is reason enough to fit it: the encoder refuses odd sides.
bool sizeNeedsFitting(const MediaFacts& f) {
    return !f.video || f.video->width == 0 || f.video->height == 0 || f.video->width % 2 != 0 || f.video->height % 2 != 0;
}

bool soundCopiesIntoMp4(const AudioFacts& a) { return a.codec == "aac" || a.codec == "mp3"; }

struct Plan {
    std::string command;
    std::string lead;  // what the command does, for the instruction
    std::string out;   // the extension of what it writes
};

Plan picturePlan(const MediaFacts& f, std::string_view extension, const FileChanges& c) {
    Plan plan;
    plan.out = pictureOutExtension(f, extension);
    if (f.container == "jxl") {
        // ImageMagick reads JPEG XL only where it was built with libjxl; djxl, the format's own
        // decoder, always does, and gives back the very JPEG a lossless recompression was made from.
        plan.command = fmt::format("djxl in{} out{}", extension, plan.out);
    } else {
        // An icon holds several sizes; the first is the one it shows. "[" is a wildcard to sh and
        // PowerShell unless quoted.
        const std::string input = f.container == "ico" ? fmt::format("\"in{}[0]\"", extension) : fmt::format("in{}", extension);
        plan.command = fmt::format("magick {}{}{} out{}", input, c.shrink ? " " : "", c.shrink ? kFitPicture : "", plan.out);
    }
    plan.lead = c.picture ? fmt::format("Convert it to {}{}", pictureFormatName(plan.out), c.shrink ? " at 3840\u00d72160 or smaller" : "")
                          : "Scale it down to fit 3840\u00d72160";
    return plan;
}

Plan videoPlan(const MediaFacts& f, std::string_view extension, const FileChanges& c) {
    const Family family = familyFor(f, c);
    Plan plan;
    plan.out = outExtension(f, extension, family);
    // A video under a sound's name would be sent to the TVs as sound.
    if (c.stillPicture && plan.out == ".m4a") plan.out = ".mp4";
    const bool encodePicture = c.picture || c.shrink;
    // Facts with a picture and no sound track say there is none; no facts say nothing.
    const bool noSound = f.video && !f.audio && f.audioTracks == 0;
    std::string before;  // inputs before the file's own
    std::string options;
    if (c.stillPicture) {
        before = fmt::format("{} ", kBlackPicture);
        options = fmt::format("{} -c:a aac {} -shortest", kStillOptions, kStereo);
    } else if (encodePicture) {
        options = "-c:v libx264 -pix_fmt yuv420p";
        if (c.shrink || sizeNeedsFitting(f)) options += fmt::format(" {}", kFitVideo);
        if (!noSound) {
            options += !c.sound && f.audio && soundCopiesIntoMp4(*f.audio) ? " -c:a copy" : fmt::format(" -c:a aac {}", kStereo);
        }
    } else if (c.sound) {
        options = fmt::format("{} -c:a {} {}", f.video ? "-c:v copy" : "-vn", family == Family::mp4 ? "aac" : "libvorbis", kStereo);
    } else {
        options = "-c copy";
    }
    if (family == Family::mp4) options += " -movflags +faststart";
    plan.command = fmt::format("ffmpeg {}-i in{} {} out{}", before, extension, options, plan.out);

    const std::string_view soundName = family == Family::mp4 ? "AAC" : "Vorbis";
    if (c.stillPicture) plan.lead = c.sound ? "Convert the sound to AAC, in a video with a black picture" : "To show a picture while it plays, make it a video";
    else if (c.picture) plan.lead = c.shrink ? "Encode it as H.264 at 1920\u00d71080 or smaller" : "Encode it as H.264";
    else if (c.shrink) plan.lead = "Scale it down to fit 1920\u00d71080";
    else if (c.sound) plan.lead = fmt::format("{} the sound to {}", f.video ? "Keep the picture, convert" : "Convert", soundName);
    else if (c.container) plan.lead = "Put it in an MP4 file, unchanged";
    else plan.lead = family == Family::mp4 ? "Move the index to the front" : "Write it again, unchanged";
    const bool leavesContainer = family == Family::mp4 && f.container != "mp4";
    if (leavesContainer && (encodePicture || c.sound) && !c.stillPicture) plan.lead += " in an MP4 file";
    return plan;
}

Plan planFor(const MediaFacts& f, std::string_view extension, const FileChanges& c) {
    extension = placeholderExtension(extension);
    return f.image ? picturePlan(f, extension, c) : videoPlan(f, extension, c);
}

bool onlyRename(const FileChanges& c) {
    return !c.rename.empty() && !c.picture && !c.shrink && !c.sound && !c.container && !c.index && !c.stillPicture;
}

}  // namespace

std::string fixCommand(const MediaFacts& f, std::string_view extension, const FileChanges& changes) {
    return onlyRename(changes) ? std::string() : planFor(f, extension, changes).command;
}

std::string fixInstruction(const MediaFacts& f, std::string_view extension, const FileChanges& changes) {
    if (onlyRename(changes)) return fmt::format("Rename it to end in {}, and correct the name in HMIS", changes.rename);
    const Plan plan = planFor(f, extension, changes);
    std::string lead = plan.lead;
    if (plan.out != extension) lead += ", and correct the name in HMIS";
    // The photo viewer every Windows PC has converts these too, at their own size.
    const bool photosConverts = f.image && changes.picture && !changes.shrink && plan.out == ".jpg" &&
                                (f.container == "heic" || f.container == "tiff");
    if (photosConverts) return fmt::format("{}: open it in Photos and save a copy as JPEG, or run: {}", lead, plan.command);
    return fmt::format("{}: {}", lead, plan.command);
}

}  // namespace qms
