// The readers of each container family, behind the probe. Each fills `facts` from `source` and
// leaves `facts.unreadable` set when the structure cannot be read.
#pragma once

#include <string>
#include <string_view>

#include "media/byte_source.hpp"
#include "media/media_facts.hpp"

namespace qms {

// What each container reader holds: the file, and the facts it fills.
struct FormatReader {
    ByteSource& source;
    MediaFacts& facts;

    // Keeps the first reason the structure cannot be read; false, so a reader can return it.
    bool fail(std::string why) {
        if (facts.unreadable.empty()) facts.unreadable = std::move(why);
        return false;
    }
};

// MP4, M4V, MOV, and the ISO-based pictures (HEIC, AVIF).
void probeIsoMedia(ByteSource& source, MediaFacts& facts);
// WebM and Matroska.
void probeMatroska(ByteSource& source, MediaFacts& facts);
// Ogg: Theora, Vorbis, Opus, FLAC streams.
void probeOgg(ByteSource& source, MediaFacts& facts);
// PNG, JPEG, GIF, WebP, BMP and TIFF, by signature; false when `head` is none of them.
bool probeImage(ByteSource& source, std::string_view head, MediaFacts& facts);

// Limits every reader keeps, whatever the file says.
inline constexpr int kMaxDepth = 8;
inline constexpr int kMaxChildren = 4096;
inline constexpr int kMaxTracks = 32;

}  // namespace qms
