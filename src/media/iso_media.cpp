// ISO base media files (MP4, M4V, MOV; HEIC and AVIF pictures): the top-level boxes by their
// headers, then only the few boxes of the index that describe the tracks. Sample tables and media
// data are never read.
#include "media/formats.hpp"

#include <algorithm>

#include "media/codec_config.hpp"

namespace qms {

namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// The largest box whose payload is read whole (a sample description, a header).
constexpr std::size_t kMaxBoxRead = 64 * 1024;

struct Box {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;  // of the header
    std::uint64_t payload = 0;  // where the payload starts
    std::uint64_t end = 0;      // one past the box
};

struct Reader : FormatReader {
    // The header of the box at `offset`, which must end by `end`. A media data box that runs past
    // the end of the file is what a copy still under way looks like: it is kept, cut to the file.
    std::optional<Box> box(std::uint64_t offset, std::uint64_t end) {
        if (end - offset < 8) return fail("a box header is cut short"), std::nullopt;
        const std::string head = source.bytes(offset, 8);
        if (head.empty()) return fail(source.why()), std::nullopt;
        Box b{be32(head, 4), offset, offset + 8, 0};
        std::uint64_t size = be32(head, 0);
        if (size == 1) {
            if (end - offset < 16) return fail("a box header is cut short"), std::nullopt;
            const std::string large = source.bytes(offset + 8, 8);
            if (large.empty()) return fail(source.why()), std::nullopt;
            size = be64(large, 0);
            b.payload = offset + 16;
        } else if (size == 0) {
            size = end - offset;  // to the end of its parent
        }
        if (size < b.payload - offset) return fail("a box is smaller than its own header"), std::nullopt;
        if (size > end - offset) {
            if (b.type == fourcc("mdat") && end == source.size()) {
                facts.truncated = true;
                size = end - offset;
            } else {
                return fail("a box runs past its parent or the end of the file"), std::nullopt;
            }
        }
        b.end = offset + size;
        return b;
    }

    // The payload of `b`, when it is small enough to be one of the boxes worth reading whole.
    std::string payload(const Box& b, std::size_t most = kMaxBoxRead) {
        const std::uint64_t length = std::min<std::uint64_t>(b.end - b.payload, most);
        std::string bytes = source.bytes(b.payload, static_cast<std::size_t>(length));
        if (bytes.empty() && length > 0) fail(source.why());
        return bytes;
    }

    // Calls `each` for every child box of [from, end); stops at the first broken one.
    template <class Each>
    bool children(std::uint64_t from, std::uint64_t end, int depth, Each&& each) {
        if (depth > kMaxDepth) return fail("its boxes nest too deep");
        int count = 0;
        for (std::uint64_t at = from; at < end; ++count) {
            if (count >= kMaxChildren) return fail("a box holds too many boxes");
            auto b = box(at, end);
            if (!b) return false;
            if (!each(*b)) return false;
            at = b->end;
        }
        return true;
    }
};

// Codes of the sample entries, as ffprobe names their codecs.
std::string codecOfEntry(std::uint32_t code) {
    switch (code) {
        case fourcc("avc1"): case fourcc("avc3"): case fourcc("avc2"): case fourcc("avc4"): return "h264";
        case fourcc("hvc1"): case fourcc("hev1"): case fourcc("dvh1"): case fourcc("dvhe"): return "hevc";
        case fourcc("av01"): return "av1";
        case fourcc("vp09"): return "vp9";
        case fourcc("vp08"): return "vp8";
        case fourcc("mp4v"): return "mpeg4";
        case fourcc("apcn"): case fourcc("apch"): case fourcc("apcs"): case fourcc("apco"): case fourcc("ap4h"):
        case fourcc("ap4x"): return "prores";
        case fourcc("jpeg"): case fourcc("mjpa"): case fourcc("mjpb"): return "mjpeg";
        case fourcc("mp2v"): case fourcc("hdv1"): case fourcc("hdv2"): case fourcc("hdv3"): case fourcc("hdv5"):
        case fourcc("hdv6"): case fourcc("xdv1"): case fourcc("xdv2"): case fourcc("xdv3"): case fourcc("xdv4"):
        case fourcc("xdv5"): case fourcc("xdv6"): case fourcc("xdv7"): case fourcc("xdv8"): case fourcc("xdv9"):
        case fourcc("xdva"): case fourcc("xdvb"): case fourcc("xdvc"): case fourcc("xdvd"): case fourcc("xdve"):
        case fourcc("xdvf"): case fourcc("mx5p"): case fourcc("mx5n"): case fourcc("mx4p"): case fourcc("mx4n"):
        case fourcc("mx3p"): case fourcc("mx3n"): return "mpeg2video";
        case fourcc("dvc "): case fourcc("dvcp"): case fourcc("dv5p"): case fourcc("dv5n"): return "dvvideo";
        case fourcc("mjp2"): return "jpeg2000";
        case fourcc("mp4a"): return "aac";  // the esds says which
        case fourcc(".mp3"): return "mp3";
        case fourcc("ac-3"): return "ac3";
        case fourcc("ec-3"): return "eac3";
        case fourcc("ac-4"): return "ac4";
        case fourcc("dtsc"): case fourcc("dtsh"): case fourcc("dtsl"): case fourcc("dtse"): return "dts";
        case fourcc("Opus"): return "opus";
        case fourcc("fLaC"): return "flac";
        case fourcc("alac"): return "alac";
        case fourcc("samr"): return "amr_nb";
        case fourcc("sowt"): return "pcm_s16le";
        case fourcc("twos"): return "pcm_s16be";
        case fourcc("lpcm"): case fourcc("raw "): case fourcc("in24"): case fourcc("in32"): case fourcc("fl32"):
        case fourcc("fl64"): case fourcc("ipcm"): case fourcc("fpcm"): return "pcm";
        case fourcc("ulaw"): return "pcm_mulaw";
        case fourcc("alaw"): return "pcm_alaw";
        case fourcc("encv"): case fourcc("enca"): return "encrypted";
        default: return "";
    }
}

struct Track {
    std::uint32_t handler = 0;
    std::uint32_t entry = 0;
    VideoFacts video;
    AudioFacts audio;
    std::uint32_t tkhdWidth = 0, tkhdHeight = 0;
};

// The boxes inside a sample entry that configure its codec.
void readEntryChildren(Reader& r, std::uint64_t from, std::uint64_t end, Track& t, int depth) {
    r.children(from, end, depth, [&](const Box& b) {
        switch (b.type) {
            case fourcc("avcC"): readAvcConfig(r.payload(b), t.video); break;
            case fourcc("hvcC"): readHevcConfig(r.payload(b), t.video); break;
            case fourcc("av1C"): readAv1Config(r.payload(b), t.video); break;
            case fourcc("vpcC"): {
                const std::string p = r.payload(b);
                if (p.size() > 4) readVpConfig(std::string_view(p).substr(4), t.video);
                break;
            }
            case fourcc("esds"): {
                const std::string p = r.payload(b);
                std::string codec, profile;
                if (p.size() > 4) readEsDescriptor(std::string_view(p).substr(4), codec, profile);
                if (!codec.empty()) {
                    if (t.handler == fourcc("vide")) t.video.codec = codec;
                    else t.audio.codec = codec, t.audio.profile = profile;
                }
                break;
            }
            case fourcc("wave"): readEntryChildren(r, b.payload, b.end, t, depth + 1); break;  // QuickTime audio
            default: break;
        }
        return r.facts.unreadable.empty();
    });
}

void readSampleDescription(Reader& r, const Box& stsd, Track& t, int depth) {
    // The description, version and flags, the entry count, then the first entry.
    if (stsd.end - stsd.payload < 16) return;
    auto entry = r.box(stsd.payload + 8, stsd.end);
    if (!entry) return;
    t.entry = entry->type;
    const std::string codec = codecOfEntry(t.entry);
    const std::uint64_t length = entry->end - entry->offset;
    if (t.handler == fourcc("vide")) {
        t.video.codec = codec.empty() ? "other" : codec;
        if (length >= 86) {
            const std::string fixed = r.source.bytes(entry->offset, 86);
            if (fixed.empty()) return (void)r.fail(r.source.why());
            t.video.width = be16(fixed, 32);
            t.video.height = be16(fixed, 34);
            readEntryChildren(r, entry->offset + 86, entry->end, t, depth + 1);
        }
    } else if (t.handler == fourcc("soun")) {
        t.audio.codec = codec.empty() ? "other" : codec;
        if (length >= 36) {
            const std::string fixed = r.source.bytes(entry->offset, 36);
            if (fixed.empty()) return (void)r.fail(r.source.why());
            const unsigned version = be16(fixed, 16);  // QuickTime's sound description versions
            const std::uint64_t extra = version == 1 ? 16 : version == 2 ? 36 : 0;
            if (length >= 36 + extra) readEntryChildren(r, entry->offset + 36 + extra, entry->end, t, depth + 1);
        }
    }
}

void readTrack(Reader& r, const Box& trak, Track& t, int depth) {
    r.children(trak.payload, trak.end, depth, [&](const Box& b) {
        switch (b.type) {
            case fourcc("tkhd"): {
                const std::string p = r.payload(b, 96);
                const std::size_t at = !p.empty() && u8(p, 0) == 1 ? 88 : 76;
                if (p.size() >= at + 8) {
                    t.tkhdWidth = be32(p, at) >> 16;
                    t.tkhdHeight = be32(p, at + 4) >> 16;
                }
                break;
            }
            case fourcc("mdia"): case fourcc("minf"): case fourcc("stbl"): readTrack(r, b, t, depth + 1); break;
            case fourcc("hdlr"): {
                // The media's handler comes first, in mdia; QuickTime puts a data handler ("alis")
                // in minf too.
                const std::string p = r.payload(b, 12);
                if (p.size() >= 12 && t.handler == 0) t.handler = be32(p, 8);
                break;
            }
            case fourcc("stsd"): readSampleDescription(r, b, t, depth + 1); break;
            default: break;
        }
        return r.facts.unreadable.empty();
    });
}

// The movie's duration from mvhd (or, fragmented, from mehd) in its time scale.
void readMovieHeader(Reader& r, const Box& b, std::uint32_t& timescale, std::uint64_t& duration) {
    const std::string p = r.payload(b, 32);
    if (p.size() < 20) return;
    if (u8(p, 0) == 1 && p.size() >= 32) {
        timescale = be32(p, 20);
        duration = be64(p, 24);
    } else if (u8(p, 0) == 0) {
        timescale = be32(p, 12);
        duration = be32(p, 16);
    }
}

void readMovie(Reader& r, const Box& moov) {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0, fragmentDuration = 0;
    std::vector<Track> tracks;
    r.children(moov.payload, moov.end, 1, [&](const Box& b) {
        if (b.type == fourcc("mvhd")) {
            readMovieHeader(r, b, timescale, duration);
        } else if (b.type == fourcc("trak")) {
            if (tracks.size() >= kMaxTracks) return r.fail("it has too many tracks");
            readTrack(r, b, tracks.emplace_back(), 2);
        } else if (b.type == fourcc("mvex")) {
            r.facts.fragmented = true;
            r.children(b.payload, b.end, 2, [&](const Box& m) {
                if (m.type == fourcc("mehd")) {
                    const std::string p = r.payload(m, 12);
                    if (p.size() >= 12 && u8(p, 0) == 1) fragmentDuration = be64(p, 4);
                    else if (p.size() >= 8) fragmentDuration = be32(p, 4);
                }
                return true;
            });
        }
        return r.facts.unreadable.empty();
    });
    if (duration == 0) duration = fragmentDuration;
    if (timescale > 0 && duration > 0 && duration != 0xffffffffu && duration != ~std::uint64_t(0)) {
        r.facts.durationSeconds = static_cast<double>(duration) / timescale;
    }
    for (Track& t : tracks) {
        if (t.handler == fourcc("vide")) {
            ++r.facts.videoTracks;
            if (t.video.width == 0) t.video.width = t.tkhdWidth, t.video.height = t.tkhdHeight;
            if (!r.facts.video) r.facts.video = t.video;
        } else if (t.handler == fourcc("soun")) {
            ++r.facts.audioTracks;
            if (!r.facts.audio) r.facts.audio = t.audio;
        }
    }
}

bool isPictureBrand(std::uint32_t brand, std::string& container) {
    switch (brand) {
        case fourcc("heic"): case fourcc("heix"): case fourcc("heim"): case fourcc("heis"): case fourcc("hevc"):
        case fourcc("hevx"): case fourcc("mif1"): case fourcc("msf1"):
            container = "heic";
            return true;
        case fourcc("avif"): case fourcc("avis"):
            container = "avif";
            return true;
        default:
            return false;
    }
}

}  // namespace

void probeIsoMedia(ByteSource& source, MediaFacts& facts) {
    Reader r{{source, facts}};
    facts.container = "mp4";
    std::optional<std::uint64_t> moovAt, mdatAt;
    Box moov;
    int count = 0;
    for (std::uint64_t at = 0; at < source.size(); ++count) {
        if (count >= kMaxChildren) return (void)r.fail("it has too many top-level boxes");
        auto b = r.box(at, source.size());
        if (!b) return;
        switch (b->type) {
            case fourcc("ftyp"): {
                const std::string p = r.payload(*b, 64);
                if (p.size() >= 4) {
                    const std::uint32_t brand = be32(p, 0);
                    if (brand == fourcc("qt  ")) facts.container = "mov";
                    // An AVIF or HEIC picture may name a generic brand first: look at them all.
                    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
                        if (i == 4) continue;  // the minor version
                        std::string picture;
                        if (isPictureBrand(be32(p, i), picture)) {
                            facts.container = picture;
                            facts.image = true;
                            if (picture == "avif") break;
                        }
                    }
                }
                break;
            }
            case fourcc("moov"):
                if (!moovAt) moovAt = b->offset, moov = *b;
                break;
            case fourcc("mdat"):
                if (!mdatAt) mdatAt = b->offset;
                break;
            case fourcc("moof"):
                facts.fragmented = true;
                break;
            default:
                break;
        }
        at = b->end;
    }
    if (facts.image) return;
    if (!moovAt) {
        // A copy cut off before its index says so already.
        if (!facts.truncated) r.fail("it has no index (moov box)");
        return;
    }
    facts.indexFirst = !mdatAt || *moovAt < *mdatAt;
    readMovie(r, moov);
}

}  // namespace qms
