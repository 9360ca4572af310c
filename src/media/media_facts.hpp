// What a media file is made of, as read from its structure without decoding it, and what that
// means for a TV: plays, check, or won't play, with a reason for staff and a fix for IT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qms {

struct VideoFacts {
    std::string codec;    // ffprobe's names: "h264", "hevc", "vp8", "vp9", "av1", "mpeg4", "prores", ...
    std::string profile;  // ffprobe's wording where known ("High", "Main 10", "Profile 0"), else ""
    int bitDepth = 0;     // 0: not known
    std::string chroma;   // "4:2:0", "4:2:2", "4:4:4", "4:0:0", or "" when not known
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const VideoFacts&, const VideoFacts&) = default;
};

struct AudioFacts {
    std::string codec;    // "aac", "mp3", "mp2", "opus", "vorbis", "ac3", "eac3", "dts", "flac", "pcm_s16le", ...
    std::string profile;  // for AAC: "LC", "HE-AAC", "HE-AACv2", "Main"
    // What its first frame's header says that no decoder takes ("mono at 384 kb/s" for MP2);
    // "" when nothing is wrong or the header was not read.
    std::string notAllowed;
    friend bool operator==(const AudioFacts&, const AudioFacts&) = default;
};

struct MediaFacts {
    // What the bytes are: "mp4", "mov", "webm", "matroska", "ogg", "avi", "mpegts", "mpeg", "flv",
    // "asf"; sound alone: "mp3" (MPEG audio, layer 2 or 3), "aac" (ADTS), "flac", "wav"; pictures:
    // "png", "jpeg", "gif", "webp", "heic", "avif", "bmp", "tiff", "ico", "svg", "jxl"; or "" when
    // not recognised (and then `unreadable` is "" too: the bytes are simply no format known here).
    std::string container;
    bool image = false;
    std::optional<VideoFacts> video;  // the first video track (an image's pixel size too)
    std::optional<AudioFacts> audio;  // the first audio track
    int videoTracks = 0, audioTracks = 0;
    std::optional<double> durationSeconds;
    std::optional<bool> indexFirst;   // MP4/MOV: the moov box comes before the media data
    bool fragmented = false;          // MP4: movie fragments (moof) carry the index
    bool truncated = false;           // the media data runs past the end: still copying, or cut
    // Zeros where a header must be, or where the index says media data is: a copy that reserved
    // the file's whole size first and has not written this far yet, or stopped.
    bool zeroFilled = false;
    bool noMedia = false;             // MP4: an index whose fragments are elsewhere (a stream's start)
    std::string unreadable;           // why the structure could not be read; "" when it could
    // The limit (a count, a depth, the bytes a probe may read) that ended the walk before what a
    // judgement needs was known; "" when the walk got that far. A limit is how a walk stopped,
    // never a finding about the file by itself.
    std::string unfinished;
};

enum class Plays { yes, check, no };

struct PlayNote {
    std::string reason;  // for staff, one line: "starts slowly: ..."
    std::string fix;     // for IT, one line: what to do, and the command last where there is one
    Plays plays = Plays::check;  // how bad this finding alone is
    friend bool operator==(const PlayNote&, const PlayNote&) = default;
};

struct Playability {
    Plays plays = Plays::yes;     // the worst finding's
    std::vector<PlayNote> notes;  // the worst first; empty when it plays
};

// "yes", "check", "no".
[[nodiscard]] const char* playsWord(Plays plays);

}  // namespace qms
