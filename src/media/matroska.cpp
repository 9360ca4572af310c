// WebM and Matroska: the EBML header's DocType, then the segment's elements by their headers:
// the duration, the tracks, and the clusters' sizes (complete or not). A VP9 track's profile and
// bit depth are read from its first frame when no element names them.
#include "media/formats.hpp"

#include <bit>
#include <cstring>

#include "media/codec_config.hpp"

namespace qms {

namespace {

constexpr std::uint64_t kUnknownSize = ~std::uint64_t(0);

struct Element {
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
    std::uint64_t data = 0;  // where its content starts
    std::uint64_t end = 0;   // one past it; the parent's end when its size is unknown
    bool unknownSize = false;
};

struct Track {
    std::uint64_t number = 0;
    std::uint64_t type = 0;
    std::string codecId;
    std::string codecPrivate;
    VideoFacts video;
};

struct Reader : FormatReader {
    // The element header at `offset`, inside [offset, end).
    std::optional<Element> element(std::uint64_t offset, std::uint64_t end) {
        const std::string head = source.upTo(offset, static_cast<std::size_t>(std::min<std::uint64_t>(12, end - offset)));
        if (head.empty()) return fail(source.failed() ? source.why() : "an element is cut short"), std::nullopt;
        // The ID: one to four bytes, the marker bit kept.
        const unsigned first = u8(head, 0);
        if (first == 0) return fail("an element's ID is not valid"), std::nullopt;
        const int idLength = std::countl_zero(static_cast<std::uint8_t>(first)) + 1;
        if (idLength > 4 || static_cast<std::size_t>(idLength) >= head.size()) {
            return fail("an element's ID is not valid"), std::nullopt;
        }
        std::uint32_t id = 0;
        for (int i = 0; i < idLength; ++i) id = (id << 8) | u8(head, i);
        // The size: one to eight bytes, the marker bit dropped; all ones is "unknown".
        const unsigned sizeFirst = u8(head, idLength);
        if (sizeFirst == 0) return fail("an element's size is not valid"), std::nullopt;
        const int sizeLength = std::countl_zero(static_cast<std::uint8_t>(sizeFirst)) + 1;
        if (static_cast<std::size_t>(idLength + sizeLength) > head.size()) {
            return fail("an element is cut short"), std::nullopt;
        }
        std::uint64_t size = sizeFirst & (0xffu >> sizeLength);
        bool allOnes = size == (0xffu >> sizeLength);
        for (int i = 1; i < sizeLength; ++i) {
            const unsigned byte = u8(head, idLength + i);
            allOnes = allOnes && byte == 0xff;
            size = (size << 8) | byte;
        }
        Element e{id, offset, offset + idLength + sizeLength, 0, allOnes};
        if (e.unknownSize) {
            e.end = end;
        } else if (size > end - e.data) {
            // A cluster that runs past the file is a copy still under way, or cut short.
            if (id == 0x1F43B675 && end == source.size()) {
                facts.truncated = true;
                e.end = end;
            } else {
                return fail("an element runs past its parent or the end of the file"), std::nullopt;
            }
        } else {
            e.end = e.data + size;
        }
        return e;
    }

    std::string content(const Element& e, std::size_t most) {
        const std::uint64_t length = e.end - e.data;
        if (length > most) return {};
        std::string bytes = source.bytes(e.data, static_cast<std::size_t>(length));
        if (bytes.empty() && length > 0) fail(source.why());
        return bytes;
    }

    std::uint64_t uinteger(const Element& e) {
        const std::string b = content(e, 8);
        std::uint64_t v = 0;
        for (char c : b) v = (v << 8) | static_cast<std::uint8_t>(c);
        return v;
    }

    double floating(const Element& e) {
        const std::string b = content(e, 8);
        if (b.size() == 4) return std::bit_cast<float>(be32(b, 0));
        if (b.size() == 8) return std::bit_cast<double>(be64(b, 0));
        return 0;
    }

    template <class Each>
    bool children(std::uint64_t from, std::uint64_t end, int depth, Each&& each) {
        if (depth > kMaxDepth) return fail("its elements nest too deep");
        int count = 0;
        for (std::uint64_t at = from; at < end; ++count) {
            if (count >= kMaxChildren) return fail("an element holds too many elements");
            auto e = element(at, end);
            if (!e) return false;
            if (!each(*e)) return false;
            if (e->end <= at) return fail("an element does not advance");
            at = e->end;
        }
        return true;
    }
};

std::string codecOfId(std::string_view id) {
    struct Name { std::string_view prefix, codec; };
    static constexpr Name names[] = {
        {"V_VP8", "vp8"}, {"V_VP9", "vp9"}, {"V_AV1", "av1"}, {"V_MPEG4/ISO/AVC", "h264"}, {"V_MPEGH/ISO/HEVC", "hevc"},
        {"V_THEORA", "theora"}, {"V_MPEG4/ISO", "mpeg4"}, {"V_MS/VFW/FOURCC", "other"}, {"V_MPEG2", "mpeg2video"},
        {"V_MPEG1", "mpeg1video"}, {"V_MJPEG", "mjpeg"}, {"V_PRORES", "prores"}, {"V_FFV1", "ffv1"},
        {"A_OPUS", "opus"}, {"A_VORBIS", "vorbis"}, {"A_AAC", "aac"}, {"A_MPEG/L3", "mp3"}, {"A_MPEG/L2", "mp2"},
        {"A_EAC3", "eac3"}, {"A_AC3", "ac3"}, {"A_DTS", "dts"}, {"A_FLAC", "flac"}, {"A_TRUEHD", "truehd"},
        {"A_PCM/INT/LIT", "pcm_s16le"}, {"A_PCM/INT/BIG", "pcm_s16be"}, {"A_PCM/FLOAT", "pcm_f32le"}, {"A_ALAC", "alac"},
    };
    for (const Name& n : names) {
        if (id.starts_with(n.prefix)) return std::string(n.codec);
    }
    return "other";
}

void readVideo(Reader& r, const Element& video, Track& t) {
    r.children(video.data, video.end, 4, [&](const Element& e) {
        if (e.id == 0xB0) t.video.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.uinteger(e), 1u << 30));
        if (e.id == 0xBA) t.video.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.uinteger(e), 1u << 30));
        if (e.id == 0x55B0) {  // Colour
            std::uint64_t horizontal = 0, vertical = 0;
            bool subsampling = false;
            r.children(e.data, e.end, 5, [&](const Element& c) {
                if (c.id == 0x55B2) t.video.bitDepth = static_cast<int>(std::min<std::uint64_t>(r.uinteger(c), 16));
                if (c.id == 0x55B3) horizontal = r.uinteger(c), subsampling = true;
                if (c.id == 0x55B4) vertical = r.uinteger(c), subsampling = true;
                return true;
            });
            if (subsampling) {
                t.video.chroma = horizontal == 1 && vertical == 1 ? "4:2:0" : horizontal == 1 ? "4:2:2" : "4:4:4";
            }
        }
        return r.facts.unreadable.empty();
    });
}

void readTracks(Reader& r, const Element& tracks, std::vector<Track>& out) {
    r.children(tracks.data, tracks.end, 2, [&](const Element& entry) {
        if (entry.id != 0xAE) return true;
        if (out.size() >= kMaxTracks) return r.fail("it has too many tracks");
        Track& t = out.emplace_back();
        r.children(entry.data, entry.end, 3, [&](const Element& e) {
            switch (e.id) {
                case 0xD7: t.number = r.uinteger(e); break;
                case 0x83: t.type = r.uinteger(e); break;
                case 0x86: t.codecId = r.content(e, 256); break;
                case 0x63A2: t.codecPrivate = r.content(e, 64 * 1024); break;
                case 0xE0: readVideo(r, e, t); break;
                default: break;
            }
            return r.facts.unreadable.empty();
        });
        return r.facts.unreadable.empty();
    });
}

// The first frame of the track numbered `number` in the cluster, when its block is not laced.
std::string firstFrame(Reader& r, const Element& cluster, std::uint64_t number) {
    std::string frame;
    auto fromBlock = [&](const Element& block) {
        const std::string head = r.source.upTo(block.data, 64);
        if (head.empty()) return;
        const unsigned first = u8(head, 0);
        const int length = std::countl_zero(static_cast<std::uint8_t>(first)) + 1;
        if (first == 0 || length > 8 || static_cast<std::size_t>(length + 3) >= head.size()) return;
        std::uint64_t track = first & (0xffu >> length);
        for (int i = 1; i < length; ++i) track = (track << 8) | u8(head, i);
        const unsigned flags = u8(head, length + 2);
        if (track != number || (flags & 0x06) != 0) return;
        frame = head.substr(length + 3);
    };
    r.children(cluster.data, cluster.end, 2, [&](const Element& e) {
        if (e.id == 0xA3) fromBlock(e);
        if (e.id == 0xA0) {
            r.children(e.data, e.end, 3, [&](const Element& b) {
                if (b.id == 0xA1) fromBlock(b);
                return frame.empty();
            });
        }
        return frame.empty() && r.facts.unreadable.empty();
    });
    return frame;
}

bool isClusterChild(std::uint32_t id) {
    return id == 0xE7 || id == 0xA3 || id == 0xA0 || id == 0xA7 || id == 0xAB || id == 0x5854 || id == 0xAF;
}

}  // namespace

void probeMatroska(ByteSource& source, MediaFacts& facts) {
    Reader r{{source, facts}};
    auto header = r.element(0, source.size());
    if (!header || header->id != 0x1A45DFA3) return (void)r.fail("it is not an EBML file");
    std::string docType = "matroska";
    r.children(header->data, header->end, 1, [&](const Element& e) {
        if (e.id == 0x4282) docType = r.content(e, 64);
        return true;
    });
    facts.container = docType == "webm" ? "webm" : "matroska";
    auto segment = r.element(header->end, source.size());
    if (!segment) return;
    if (segment->id != 0x18538067) return (void)r.fail("it has no segment");

    std::uint64_t timecodeScale = 1000000;
    double duration = 0;
    std::vector<Track> tracks;
    std::optional<Element> firstCluster;
    int count = 0;
    for (std::uint64_t at = segment->data; at < segment->end; ++count) {
        if (count >= 100000) return (void)r.fail("it has too many elements");
        auto e = r.element(at, segment->end);
        if (!e) break;
        if (e->id == 0x1549A966) {  // Info
            r.children(e->data, e->end, 2, [&](const Element& c) {
                if (c.id == 0x2AD7B1) timecodeScale = r.uinteger(c);
                if (c.id == 0x4489) duration = r.floating(c);
                return true;
            });
        } else if (e->id == 0x1654AE6B) {
            readTracks(r, *e, tracks);
        } else if (e->id == 0x1F43B675) {
            if (!firstCluster) firstCluster = *e;
            if (e->unknownSize) {
                // A live recording's cluster: its end is where something other than a cluster's
                // own element begins.
                std::uint64_t inner = e->data;
                for (int k = 0; inner < segment->end && k < kMaxChildren; ++k) {
                    auto c = r.element(inner, segment->end);
                    if (!c || !isClusterChild(c->id)) break;
                    inner = c->end;
                }
                e->end = inner;
                if (firstCluster->offset == e->offset) firstCluster->end = inner;
            }
        }
        if (!facts.unreadable.empty()) break;
        if (e->end <= at) break;
        at = e->end;
    }
    if (!facts.unreadable.empty()) return;
    if (duration > 0 && timecodeScale > 0) facts.durationSeconds = duration * static_cast<double>(timecodeScale) / 1e9;
    for (Track& t : tracks) {
        if (t.type == 1) {
            ++facts.videoTracks;
            t.video.codec = codecOfId(t.codecId);
            std::string_view config = t.codecPrivate;
            if (t.video.codec == "h264") readAvcConfig(config, t.video);
            if (t.video.codec == "hevc") readHevcConfig(config, t.video);
            if (t.video.codec == "av1") readAv1Config(config, t.video);
            if (t.video.codec == "vp9" && t.video.profile.empty() && firstCluster) {
                readVp9Frame(firstFrame(r, *firstCluster, t.number), t.video);
            }
            if (!facts.video) facts.video = t.video;
        } else if (t.type == 2) {
            ++facts.audioTracks;
            AudioFacts audio{codecOfId(t.codecId), {}};
            if (audio.codec == "aac" && t.codecPrivate.size() >= 1) {
                const unsigned type = u8(t.codecPrivate, 0) >> 3;
                audio.profile = type == 2 ? "LC" : type == 5 ? "HE-AAC" : type == 29 ? "HE-AACv2" : type == 1 ? "Main" : "";
            }
            if (!facts.audio) facts.audio = audio;
        }
    }
}

}  // namespace qms
