// The readers of each container family, behind the probe. Each fills `facts` from `source`, stops
// as soon as what the judgement needs is known, and leaves `facts.unreadable` set when the
// structure is broken, or `facts.unfinished` when one of the limits below ended the walk first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "media/byte_source.hpp"
#include "media/media_facts.hpp"

namespace qms {

// What each container reader holds: the file, and the facts it fills.
struct FormatReader {
    ByteSource& source;
    MediaFacts& facts;

    // The structure is broken: keeps the first reason; false, so a reader can return it.
    bool fail(std::string why) {
        if (going()) facts.unreadable = std::move(why);
        return false;
    }
    // A limit ended the walk: the file may be fine, this probe could not read all it needs.
    bool stop(std::string limit) {
        if (going()) facts.unfinished = std::move(limit);
        return false;
    }
    // The source's own failure: its budget spent is a limit, a short or failed read a fault.
    bool lost() { return source.overBudget() ? stop(source.why()) : fail(source.why()); }
    [[nodiscard]] bool going() const { return facts.unreadable.empty() && facts.unfinished.empty(); }
};

// MP4, M4V, MOV, and the ISO-based pictures (HEIC, AVIF).
void probeIsoMedia(ByteSource& source, MediaFacts& facts);
// WebM and Matroska.
void probeMatroska(ByteSource& source, MediaFacts& facts);
// Ogg: Theora, Vorbis, Opus, FLAC streams.
void probeOgg(ByteSource& source, MediaFacts& facts);
// PNG, JPEG, GIF, WebP, BMP, TIFF, icons and SVG drawings, by signature; false when `head` is none
// of them.
bool probeImage(ByteSource& source, std::string_view head, MediaFacts& facts);
// JPEG XL, as a bare codestream or in its container; false when `head` is neither.
bool probeJpegXl(ByteSource& source, std::string_view head, MediaFacts& facts);
// WAV and AVI; false when `head` is neither.
bool probeRiff(ByteSource& source, std::string_view head, MediaFacts& facts);
// MPEG transport streams (188- or 192-byte packets) and program streams; false when `head` is
// neither.
bool probeMpegStream(ByteSource& source, std::string_view head, MediaFacts& facts);
// Sound without a container: MP3 and MP2 frames, ADTS (AAC) frames, FLAC, each perhaps after an
// ID3 tag; false when `head` starts with none of them.
bool probeSoundFile(ByteSource& source, std::string_view head, MediaFacts& facts);

// Limits every reader keeps, whatever the file says (with the bytes of ByteSource): how deep
// boxes or elements nest, how many one level holds, how many tracks are described, the largest
// box or element read whole, and how many top-level Matroska elements are walked.
inline constexpr int kMaxDepth = 8;
inline constexpr int kMaxChildren = 4096;
inline constexpr int kMaxTracks = 32;
inline constexpr std::size_t kMaxWholeRead = 64 * 1024;
inline constexpr int kMaxSegmentElements = 100000;

// How a reader's limits on a walk read: in its own words for the children ("boxes", "elements").
struct ChildWords {
    std::string_view deeper;   // children nest deeper than kMaxDepth
    std::string_view tooMany;  // one level holds more than kMaxChildren
};

// Calls `each` for every child of [from, end) until it returns false, each child read by
// `header(at, end)`: the child (whose `end` is one past it, within `end`), or none when it is
// broken or could not be read, which `header` has said through `reader`. The walk is bounded:
// at `depth` past kMaxDepth, or past kMaxChildren children, it stops with `words`; a rest of fewer
// than `slack` bytes closes the list (QuickTime ends some lists with a few bytes over). False when
// the walk did not reach the end: a broken child, a limit, or `each` said so.
template <class Header, class Each>
bool walkChildren(FormatReader& reader, std::uint64_t from, std::uint64_t end, int depth, const ChildWords& words,
                  Header&& header, Each&& each, std::uint64_t slack = 0) {
    if (depth > kMaxDepth) return reader.stop(std::string(words.deeper));
    int count = 0;
    for (std::uint64_t at = from; at < end; ++count) {
        if (end - at < slack) return true;
        if (count >= kMaxChildren) return reader.stop(std::string(words.tooMany));
        const auto child = header(at, end);
        if (!child) return false;
        // Every header takes room, so this cannot loop; kept so that no future header can make it.
        if (child->end <= at) return reader.fail("a child takes no room in its parent");
        if (!each(*child) || !reader.going()) return false;
        at = child->end;
    }
    return true;
}

// A duration worth showing: finite, positive and shorter than a year; anything else is left out.
[[nodiscard]] bool plausibleDuration(double seconds);

}  // namespace qms
