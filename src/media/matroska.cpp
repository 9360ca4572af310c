// WebM and Matroska: the EBML header's DocType, then the segment's elements by their headers up
// to the first cluster: the duration, the tracks, and whether the segment fits in the file. A VP9
// track's profile and bit depth are read from its first frame when no element names them.
#include "media/formats.hpp"

#include <bit>
#include <cstring>

#include "media/codec_config.hpp"
#include "media/mpeg_audio.hpp"

namespace qms {

namespace {

// The element IDs this reader knows, as Matroska files write them (marker bits kept).
namespace ebml {
constexpr std::uint32_t header = 0x1A45DFA3, docType = 0x4282;
constexpr std::uint32_t segment = 0x18538067, info = 0x1549A966, tracks = 0x1654AE6B, cluster = 0x1F43B675;
constexpr std::uint32_t timestampScale = 0x2AD7B1, duration = 0x4489;
constexpr std::uint32_t trackEntry = 0xAE, trackNumber = 0xD7, trackType = 0x83, codecId = 0x86, codecPrivate = 0x63A2;
constexpr std::uint32_t contentEncodings = 0x6D80, contentEncoding = 0x6240, contentEncryption = 0x5035;
constexpr std::uint32_t video = 0xE0, pixelWidth = 0xB0, pixelHeight = 0xBA, colour = 0x55B0, bitsPerChannel = 0x55B2,
                        chromaSubsamplingHorz = 0x55B3, chromaSubsamplingVert = 0x55B4;
constexpr std::uint32_t simpleBlock = 0xA3, blockGroup = 0xA0, block = 0xA1;
constexpr std::uint32_t seekHead = 0x114D9B74, seek = 0x4DBB, seekId = 0x53AB, seekPosition = 0x53AC, cues = 0x1C53BB6B;
constexpr std::uint32_t timestamp = 0xE7, position = 0xA7, prevSize = 0xAB, silentTracks = 0x5854, encryptedBlock = 0xAF;
constexpr std::uint64_t videoTrack = 1, audioTrack = 2;
}  // namespace ebml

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
    bool encrypted = false;
    VideoFacts video;
};

struct Reader : FormatReader {
    std::optional<Element> broken(std::string why) {
        fail(std::move(why));
        return std::nullopt;
    }

    // The element header at `offset`, inside [offset, end). An element that runs past the end of
    // the file is what a copy still under way looks like where its parent has no size (the file,
    // a live recording's segment) or itself runs past; inside a parent that fits, it is broken.
    std::optional<Element> element(std::uint64_t offset, std::uint64_t end, bool openParent = false) {
        const std::string head = source.upTo(offset, static_cast<std::size_t>(std::min<std::uint64_t>(12, end - offset)));
        if (head.empty()) {
            if (source.failed()) lost();
            else fail("an element is cut short");
            return std::nullopt;
        }
        // The ID: one to four bytes, the marker bit kept.
        const unsigned first = u8(head, 0);
        if (head.find_first_not_of('\0') == std::string::npos) {
            // Zeros where an element must start: a copy that reserved the file's size first.
            facts.zeroFilled = true;
            return std::nullopt;
        }
        if (first == 0) return broken("an element's ID is not valid");
        const int idLength = std::countl_zero(static_cast<std::uint8_t>(first)) + 1;
        if (idLength > 4 || static_cast<std::size_t>(idLength) >= head.size()) return broken("an element's ID is not valid");
        std::uint32_t id = 0;
        for (int i = 0; i < idLength; ++i) id = (id << 8) | u8(head, i);
        // The size: one to eight bytes, the marker bit dropped; all ones is "unknown".
        const unsigned sizeFirst = u8(head, idLength);
        if (sizeFirst == 0) return broken("an element's size is not valid");
        const int sizeLength = std::countl_zero(static_cast<std::uint8_t>(sizeFirst)) + 1;
        const bool mayBeCut = end == source.size() && (openParent || facts.truncated);
        if (static_cast<std::size_t>(idLength + sizeLength) > head.size()) {
            if (mayBeCut) facts.truncated = true;
            return broken("an element is cut short");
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
            if (!mayBeCut) return broken("an element runs past its parent or the end of the file");
            facts.truncated = true;
            e.end = end;
        } else {
            e.end = e.data + size;
        }
        return e;
    }

    std::string content(const Element& e, std::size_t most) {
        const std::uint64_t length = e.end - e.data;
        if (length > most) return {};
        std::string bytes = source.bytes(e.data, static_cast<std::size_t>(length));
        if (bytes.empty() && length > 0) lost();
        return bytes;
    }

    // An EBML string: its bytes up to the first zero, which pads it.
    std::string text(const Element& e, std::size_t most) {
        std::string s = content(e, most);
        s.resize(std::strlen(s.c_str()));
        return s;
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

    // Calls `each` for every child of [from, end) until it returns false; false when the walk did
    // not reach the end (a broken element, a limit, or `each` said so).
    template <class Each>
    bool children(std::uint64_t from, std::uint64_t end, int depth, Each&& each) {
        static constexpr ChildWords kWords{"its elements nest deeper than are read",
                                           "an element holds more elements than are read"};
        return walkChildren(
            *this, from, end, depth, kWords, [this](std::uint64_t at, std::uint64_t last) { return element(at, last); },
            std::forward<Each>(each));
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
    auto pixels = [&](const Element& e) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(r.uinteger(e), UINT32_MAX));
    };
    r.children(video.data, video.end, 4, [&](const Element& e) {
        if (e.id == ebml::pixelWidth) t.video.width = pixels(e);
        if (e.id == ebml::pixelHeight) t.video.height = pixels(e);
        if (e.id == ebml::colour) {
            std::uint64_t horizontal = 0, vertical = 0;
            bool subsampling = false;
            r.children(e.data, e.end, 5, [&](const Element& c) {
                if (c.id == ebml::bitsPerChannel) t.video.bitDepth = static_cast<int>(std::min<std::uint64_t>(r.uinteger(c), 16));
                if (c.id == ebml::chromaSubsamplingHorz) horizontal = r.uinteger(c), subsampling = true;
                if (c.id == ebml::chromaSubsamplingVert) vertical = r.uinteger(c), subsampling = true;
                return true;
            });
            if (subsampling) t.video.chroma = chromaOfSubsampling(horizontal == 1, vertical == 1);
        }
        return true;
    });
}

// Whether the track's encodings (ContentEncodings) include encryption.
bool isEncrypted(Reader& r, const Element& encodings) {
    bool encrypted = false;
    r.children(encodings.data, encodings.end, 4, [&](const Element& encoding) {
        if (encoding.id != ebml::contentEncoding) return true;
        r.children(encoding.data, encoding.end, 5, [&](const Element& e) {
            encrypted = encrypted || e.id == ebml::contentEncryption;
            return !encrypted;
        });
        return !encrypted;
    });
    return encrypted;
}

void readTracks(Reader& r, const Element& tracks, std::vector<Track>& out) {
    r.children(tracks.data, tracks.end, 2, [&](const Element& entry) {
        if (entry.id != ebml::trackEntry) return true;
        if (out.size() >= kMaxTracks) return r.stop("it describes more tracks than are read");
        Track& t = out.emplace_back();
        r.children(entry.data, entry.end, 3, [&](const Element& e) {
            switch (e.id) {
                case ebml::trackNumber: t.number = r.uinteger(e); break;
                case ebml::trackType: t.type = r.uinteger(e); break;
                case ebml::codecId: t.codecId = r.text(e, 256); break;
                case ebml::codecPrivate: t.codecPrivate = r.content(e, kMaxWholeRead); break;
                case ebml::video: readVideo(r, e, t); break;
                case ebml::contentEncodings: t.encrypted = isEncrypted(r, e); break;
                default: break;
            }
            return true;
        });
        return true;
    });
}

// The first frame of the track numbered `number` in the cluster, when its block is not laced.
// A frame not found is no finding about the file: the walk keeps its own facts apart.
std::string firstFrame(ByteSource& source, const Element& cluster, std::uint64_t number) {
    MediaFacts scratch;
    Reader r{{source, scratch}};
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
        if (e.id == ebml::simpleBlock) fromBlock(e);
        if (e.id == ebml::blockGroup) {
            r.children(e.data, e.end, 3, [&](const Element& b) {
                if (b.id == ebml::block) fromBlock(b);
                return frame.empty();
            });
        }
        return frame.empty();
    });
    return frame;
}

bool isClusterChild(std::uint32_t id) {
    return id == ebml::timestamp || id == ebml::simpleBlock || id == ebml::blockGroup || id == ebml::position ||
           id == ebml::prevSize || id == ebml::silentTracks || id == ebml::encryptedBlock;
}

// A live recording's cluster has no size: it ends where something other than a cluster's own
// element begins.
void findClusterEnd(Reader& r, Element& cluster) {
    std::uint64_t inner = cluster.data;
    MediaFacts scratch;
    Reader quiet{{r.source, scratch}};
    for (int k = 0; inner < cluster.end && k < kMaxChildren; ++k) {
        auto c = quiet.element(inner, cluster.end);
        if (!c || !isClusterChild(c->id)) break;
        inner = c->end;
    }
    cluster.end = inner;
}

void describeTracks(ByteSource& source, MediaFacts& facts, std::vector<Track>& tracks, const std::optional<Element>& firstCluster) {
    for (Track& t : tracks) {
        if (t.type == ebml::videoTrack) {
            ++facts.videoTracks;
            t.video.codec = t.encrypted ? "encrypted" : codecOfId(t.codecId);
            std::string_view config = t.codecPrivate;
            if (t.video.codec == "h264" && !readAvcConfig(config, t.video)) facts.unreadable = "its H.264 settings (SPS) cannot be read";
            if (t.video.codec == "hevc") readHevcConfig(config, t.video);
            if (t.video.codec == "av1") readAv1Config(config, t.video);
            if (t.video.codec == "vp9" && t.video.profile.empty() && firstCluster) {
                readVp9Frame(firstFrame(source, *firstCluster, t.number), t.video);
            }
            if (!facts.video) facts.video = t.video;
        } else if (t.type == ebml::audioTrack) {
            ++facts.audioTracks;
            AudioFacts audio{t.encrypted ? "encrypted" : codecOfId(t.codecId), {}};
            if (audio.codec == "aac" && !t.codecPrivate.empty()) audio.profile = aacProfileName(u8(t.codecPrivate, 0) >> 3);
            if ((audio.codec == "mp2" || audio.codec == "mp3") && firstCluster && !facts.audio) {
                // The first frame's header: whether its rate is one its layer allows.
                if (auto frame = readMpegAudioHeader(firstFrame(source, *firstCluster, t.number))) {
                    audio.codec = frame->codec();
                    audio.notAllowed = frame->notAllowed();
                }
            }
            if (!facts.audio) facts.audio = audio;
        }
    }
}

// Where the seek head says the cues (the index of the clusters) are, from the segment's start.
std::optional<std::uint64_t> cuesPosition(Reader& r, const Element& seekHead) {
    std::optional<std::uint64_t> position;
    r.children(seekHead.data, seekHead.end, 2, [&](const Element& entry) {
        if (entry.id != ebml::seek) return true;
        std::string id;
        std::optional<std::uint64_t> at;
        r.children(entry.data, entry.end, 3, [&](const Element& e) {
            if (e.id == ebml::seekId) id = r.content(e, 4);
            if (e.id == ebml::seekPosition) at = r.uinteger(e);
            return true;
        });
        if (id == "\x1C\x53\xBB\x6B" && at) position = at;
        return !position;
    });
    return position;
}

// The cues are written last, after the clusters: zeros where they should start are a copy that
// reserved the file's size and has not written that far; a place past the end, a copy cut short.
void checkCuesWritten(Reader& r, const Element& segment, std::uint64_t position) {
    if (position > r.source.size() - segment.data) {
        r.facts.truncated = true;
        return;
    }
    const std::uint64_t at = segment.data + position;
    if (r.source.size() - at < 4) return;
    const std::string id = r.source.bytes(at, 4);
    if (id.empty()) return (void)r.lost();
    if (id == std::string(4, '\0')) r.facts.zeroFilled = true;
}

}  // namespace

void probeMatroska(ByteSource& source, MediaFacts& facts) {
    Reader r{{source, facts}};
    auto header = r.element(0, source.size(), true);
    if (!header || header->id != ebml::header) return (void)r.fail("it is not an EBML file");
    std::string docType = "matroska";
    r.children(header->data, header->end, 1, [&](const Element& e) {
        if (e.id == ebml::docType) docType = r.text(e, 64);
        return true;
    });
    if (!r.going()) return;
    facts.container = docType == "webm" ? "webm" : "matroska";
    auto segment = r.element(header->end, source.size(), true);
    if (!segment) return;
    if (segment->id != ebml::segment) return (void)r.fail("it has no segment");

    // The top-level elements up to the first cluster after the tracks: a long recording has
    // thousands of clusters, and the first says all the judgement needs.
    std::uint64_t timecodeScale = 1000000;
    double duration = 0;
    std::vector<Track> tracks;
    bool tracksSeen = false;
    std::optional<Element> firstCluster;
    std::optional<std::uint64_t> cuesAt;
    int count = 0;
    for (std::uint64_t at = segment->data; at < segment->end && !(tracksSeen && firstCluster); ++count) {
        if (count >= kMaxSegmentElements) return (void)r.stop("it has more elements than are read before its tracks");
        auto e = r.element(at, segment->end, segment->unknownSize);
        if (!e) break;
        if (e->id == ebml::info) {
            r.children(e->data, e->end, 2, [&](const Element& c) {
                if (c.id == ebml::timestampScale) timecodeScale = r.uinteger(c);
                if (c.id == ebml::duration) duration = r.floating(c);
                return true;
            });
        } else if (e->id == ebml::tracks) {
            readTracks(r, *e, tracks);
            tracksSeen = true;
        } else if (e->id == ebml::cluster) {
            if (e->unknownSize) findClusterEnd(r, *e);
            if (!firstCluster) firstCluster = *e;
        } else if (e->id == ebml::seekHead && !cuesAt) {
            cuesAt = cuesPosition(r, *e);
        }
        if (!r.going() || e->end <= at) break;
        at = e->end;
    }
    if (!r.going()) return;
    if (cuesAt) checkCuesWritten(r, *segment, *cuesAt);
    if (!r.going()) return;
    if (duration > 0 && timecodeScale > 0) facts.durationSeconds = duration * static_cast<double>(timecodeScale) / 1e9;
    describeTracks(source, facts, tracks, firstCluster);
}

}  // namespace qms
