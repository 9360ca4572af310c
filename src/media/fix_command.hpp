// One fix for all of a file's findings that a command can fix: what must change in the file, made
// into the one ffmpeg or ImageMagick command IT pastes, so that what it writes plays everywhere.
#pragma once

#include <string>
#include <string_view>

#include "media/media_facts.hpp"

namespace qms {

// What a finding needs changed in the file; the findings of one file are joined with |= and fixed
// by one command, since a command that fixes one finding but keeps another gives a file that still
// does not play (an HEVC MOV put into MP4 unchanged is still HEVC).
struct FileChanges {
    bool picture = false;    // a video's picture encoded again as H.264 8-bit 4:2:0; a picture converted to one TVs show
    bool shrink = false;     // a video fitted within 1920×1080, a picture within 3840×2160, keeping its shape
    bool sound = false;      // the sound converted to one every TV plays
    bool container = false;  // the tracks moved, unchanged, into an MP4 file
    bool index = false;      // the file written anew, an MP4 with its index first
    bool stillPicture = false;  // sound alone made a video: a black picture under its sound, as AAC
    std::string rename;      // the extension its contents need (".webm"), where a new name is all it needs

    FileChanges& operator|=(const FileChanges& other);
    [[nodiscard]] bool any() const { return picture || shrink || sound || container || index || stillPicture || !rename.empty(); }
};

// The whole instruction for `changes` to the file served with `extension` (lower case with its
// dot, or "" for none): "Rename it to end in .webm, and correct the name in HMIS" where a name is
// all that is wrong, else what the command does, a colon, and the command last, as
// "Keep the picture, convert the sound to AAC in an MP4 file, and correct the name in HMIS: ffmpeg
// -i in.mov -c:v copy -c:a aac -ac 2 -movflags +faststart out.mp4". The command names the file
// in<extension> (just "in" unless the extension is a dot and up to nine letters or digits: the page's
// text is pasted into a shell) and what it writes out<new extension>; every MP4 it writes has its
// index first. An icon's first picture is named "in.ico[0]", quoted; JPEG XL is decoded by djxl.
// `changes.any()` must hold.
[[nodiscard]] std::string fixInstruction(const MediaFacts& facts, std::string_view extension, const FileChanges& changes);

// The command alone, as fixInstruction writes it after its colon.
[[nodiscard]] std::string fixCommand(const MediaFacts& facts, std::string_view extension, const FileChanges& changes);

}  // namespace qms
