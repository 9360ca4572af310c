// ISO base media files (MP4, M4V, M4A, MOV, 3GP; HEIC and AVIF pictures): the top-level boxes by
// their headers, then only the few boxes of the index that describe the tracks. Of the sample
// tables only two entries of the chunk offsets are read, and of the media data 16 bytes where the
// last chunk starts (zeros there: a copy not yet written that far) and an MPEG sound track's
// first frame header. A fragmented file is walked up to its first fragment; its duration comes
// from the index's own header (mehd) or, failing that, from the fragment index at its end (mfra).
#include "media/formats.hpp"

#include <algorithm>
#include <bit>

#include "media/codec_config.hpp"
#include "media/mpeg_audio.hpp"

namespace qms {

namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

struct Box {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;  // of the header
    std::uint64_t payload = 0;  // where the payload starts
    std::uint64_t end = 0;      // one past the box
};

// How a list of boxes may end besides at its parent's end.
enum class ListEnd {
    exact,      // the boxes fill their parent
    quickTime,  // QuickTime closes some lists with 4 zero bytes, or leaves a few bytes over
};

struct Reader : FormatReader {
    std::optional<Box> broken(std::string why) {
        fail(std::move(why));
        return std::nullopt;
    }
    std::optional<Box> unread() {
        lost();
        return std::nullopt;
    }

    // The header of the box at `offset`, which must end by `end`. A media data box that runs past
    // the end of the file is what a copy still under way looks like: it is kept, cut to the file.
    std::optional<Box> box(std::uint64_t offset, std::uint64_t end) {
        if (end - offset < 8) return broken("a box header is cut short");
        const std::string head = source.bytes(offset, 8);
        if (head.empty()) return unread();
        Box b{be32(head, 4), offset, offset + 8, 0};
        std::uint64_t size = be32(head, 0);
        if (size == 1) {
            if (end - offset < 16) return broken("a box header is cut short");
            const std::string large = source.bytes(offset + 8, 8);
            if (large.empty()) return unread();
            size = be64(large, 0);
            b.payload = offset + 16;
        } else if (size == 0) {
            size = end - offset;  // to the end of its parent
        }
        if (size < b.payload - offset) return broken("a box is smaller than its own header");
        if (size > end - offset) {
            if (b.type != fourcc("mdat") || end != source.size()) return broken("a box runs past its parent or the end of the file");
            facts.truncated = true;
            size = end - offset;
        }
        b.end = offset + size;
        return b;
    }

    // The payload of `b`, up to `most` bytes of it.
    std::string payload(const Box& b, std::size_t most = kMaxWholeRead) {
        const std::uint64_t length = std::min<std::uint64_t>(b.end - b.payload, most);
        std::string bytes = source.bytes(b.payload, static_cast<std::size_t>(length));
        if (bytes.empty() && length > 0) lost();
        return bytes;
    }

    // Calls `each` for every child box of [from, end) until it returns false; false when the walk
    // did not reach the end (a broken box, a limit, or `each` said so).
    template <class Each>
    bool children(std::uint64_t from, std::uint64_t end, int depth, Each&& each, ListEnd ending = ListEnd::exact) {
        static constexpr ChildWords kWords{"its boxes nest deeper than are read", "a box holds more boxes than are read"};
        return walkChildren(
            *this, from, end, depth, kWords, [this](std::uint64_t at, std::uint64_t last) { return box(at, last); },
            std::forward<Each>(each), ending == ListEnd::quickTime ? 8 : 0);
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
        case fourcc("s263"): case fourcc("h263"): return "h263";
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
        case fourcc("sawb"): return "amr_wb";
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
    std::uint32_t id = 0;
    std::uint32_t handler = 0;
    std::uint32_t timescale = 0;  // of its media (mdhd)
    std::uint32_t defaultSampleDuration = 0;  // for its fragments (trex)
    VideoFacts video;
    AudioFacts audio;
    std::uint32_t tkhdWidth = 0, tkhdHeight = 0;
    std::optional<Box> chunkOffsets;  // stco or co64: where its samples lie in the file
};

// The boxes inside a sample entry that configure its codec.
void readEntryChildren(Reader& r, std::uint64_t from, std::uint64_t end, Track& t, int depth) {
    r.children(from, end, depth, [&](const Box& b) {
        switch (b.type) {
            case fourcc("avcC"):
                if (!readAvcConfig(r.payload(b), t.video) && r.going()) r.fail("its H.264 settings (SPS) cannot be read");
                break;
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
                    if (t.handler == fourcc("vide")) {
                        t.video.codec = codec;
                    } else {
                        t.audio.codec = codec;
                        t.audio.profile = profile;
                    }
                }
                break;
            }
            case fourcc("wave"): readEntryChildren(r, b.payload, b.end, t, depth + 1); break;  // QuickTime audio
            default: break;
        }
        return true;
    }, ListEnd::quickTime);
}

void readSampleDescription(Reader& r, const Box& stsd, Track& t, int depth) {
    // The description, version and flags, the entry count, then the first entry.
    if (stsd.end - stsd.payload < 16) return;
    auto entry = r.box(stsd.payload + 8, stsd.end);
    if (!entry) return;
    const std::string codec = codecOfEntry(entry->type);
    const std::uint64_t length = entry->end - entry->offset;
    if (t.handler == fourcc("vide")) {
        t.video.codec = codec.empty() ? "other" : codec;
        if (length < 86) return;
        const std::string fixed = r.source.bytes(entry->offset, 86);
        if (fixed.empty()) return (void)r.lost();
        t.video.width = be16(fixed, 32);
        t.video.height = be16(fixed, 34);
        readEntryChildren(r, entry->offset + 86, entry->end, t, depth + 1);
    } else if (t.handler == fourcc("soun")) {
        t.audio.codec = codec.empty() ? "other" : codec;
        if (length < 36) return;
        const std::string fixed = r.source.bytes(entry->offset, 36);
        if (fixed.empty()) return (void)r.lost();
        const unsigned version = be16(fixed, 16);  // QuickTime's sound description versions
        const std::uint64_t extra = version == 1 ? 16 : version == 2 ? 36 : 0;
        if (length >= 36 + extra) readEntryChildren(r, entry->offset + 36 + extra, entry->end, t, depth + 1);
    }
}

// A full box's fields after its version: 32 bits in version 0, 64 in version 1.
std::uint64_t versioned(std::string_view p, std::size_t& at) {
    const bool wide = u8(p, 0) == 1;
    const std::uint64_t v = wide ? be64(p, at) : be32(p, at);
    at += wide ? 8 : 4;
    return v;
}

void readTrack(Reader& r, const Box& trak, Track& t, int depth) {
    r.children(trak.payload, trak.end, depth, [&](const Box& b) {
        switch (b.type) {
            case fourcc("tkhd"): {
                const std::string p = r.payload(b, 96);
                const bool wide = !p.empty() && u8(p, 0) == 1;
                if (p.size() >= (wide ? 24u : 16u)) t.id = be32(p, wide ? 20 : 12);
                const std::size_t at = wide ? 88 : 76;
                if (p.size() >= at + 8) {
                    t.tkhdWidth = be32(p, at) >> 16;
                    t.tkhdHeight = be32(p, at + 4) >> 16;
                }
                break;
            }
            case fourcc("mdhd"): {
                const std::string p = r.payload(b, 32);
                const std::size_t at = !p.empty() && u8(p, 0) == 1 ? 20 : 12;
                if (p.size() >= at + 4) t.timescale = be32(p, at);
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
            case fourcc("stco"): case fourcc("co64"): t.chunkOffsets = b; break;
            default: break;
        }
        return true;
    });
}

// Where one track's samples of a movie fragment end, in its media time scale: the fragment's
// decode time (tfdt) plus the durations of its runs' samples (each given, or the default of the
// fragment's header or of the track's trex).
std::optional<std::uint64_t> fragmentEnd(Reader& r, const Box& moof, const Track& t) {
    std::optional<std::uint64_t> end;
    r.children(moof.payload, moof.end, 1, [&](const Box& traf) {
        if (traf.type != fourcc("traf")) return true;
        std::uint32_t id = 0, defaultDuration = t.defaultSampleDuration;
        std::uint64_t start = 0, total = 0;
        bool ours = false;
        r.children(traf.payload, traf.end, 2, [&](const Box& b) {
            const bool used = b.type == fourcc("tfhd") || (ours && (b.type == fourcc("tfdt") || b.type == fourcc("trun")));
            if (!used) return true;  // sample groups, dependencies and the like: not read
            const std::string p = r.payload(b);
            if (b.type == fourcc("tfhd") && p.size() >= 8) {
                id = be32(p, 4);
                ours = id == t.id;
                const std::uint32_t flags = be24(p, 1);
                std::size_t at = 8 + (flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0);
                if (flags & 0x08 && p.size() >= at + 4) defaultDuration = be32(p, at);
            } else if (b.type == fourcc("tfdt") && ours && p.size() >= 8) {
                std::size_t at = 4;
                if (p.size() >= (u8(p, 0) == 1 ? 12u : 8u)) start = versioned(p, at);
            } else if (b.type == fourcc("trun") && ours && p.size() >= 8) {
                const std::uint32_t flags = be24(p, 1);
                const std::uint32_t samples = be32(p, 4);
                std::size_t at = 8 + (flags & 0x001 ? 4 : 0) + (flags & 0x004 ? 4 : 0);
                if ((flags & 0x100) == 0) {
                    total += std::uint64_t(samples) * defaultDuration;
                } else {
                    const std::size_t each = 4 * std::popcount(flags & 0xF00);
                    for (std::uint32_t i = 0; i < samples && at + 4 <= p.size(); ++i, at += each) total += be32(p, at);
                }
            }
            return true;
        });
        if (ours) end = start + total;
        return !ours;
    });
    return end;
}

// A fragmented movie's duration from the fragment index at the end of the file: its last 16
// bytes (mfro) say where the index (mfra) starts, the index's last entry for each track says
// where that track's last fragment is. Nothing when the file has no such index, as a live
// recording still being written has not.
std::optional<double> fragmentIndexDuration(Reader& r, const std::vector<Track>& tracks) {
    const std::uint64_t size = r.source.size();
    if (size < 16) return std::nullopt;
    const std::string tail = r.source.bytes(size - 16, 16);
    if (tail.size() != 16 || be32(tail, 0) != 16 || be32(tail, 4) != fourcc("mfro")) return std::nullopt;
    const std::uint64_t indexSize = be32(tail, 12);
    if (indexSize < 16 || indexSize > size) return std::nullopt;
    auto index = r.box(size - indexSize, size);
    if (!index || index->type != fourcc("mfra")) return std::nullopt;
    double longest = 0;
    r.children(index->payload, index->end, 1, [&](const Box& tfra) {
        if (tfra.type != fourcc("tfra")) return true;
        const std::string p = r.payload(tfra, 16);
        if (p.size() < 16) return true;
        const bool wide = u8(p, 0) == 1;
        const std::uint32_t lengths = be32(p, 8);
        const std::uint64_t entrySize = (wide ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
        const std::uint32_t entries = be32(p, 12);
        const auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == be32(p, 4); });
        if (entries == 0 || track == tracks.end() || track->timescale == 0) return true;
        const std::uint64_t last = tfra.payload + 16 + (entries - 1) * entrySize;
        if (last + entrySize > tfra.end) return true;
        const std::string entry = r.source.bytes(last, wide ? 16 : 8);
        if (entry.empty()) return r.lost();
        const std::uint64_t moofAt = wide ? be64(entry, 8) : be32(entry, 4);
        if (moofAt >= size) return true;
        auto moof = r.box(moofAt, size);
        if (!moof || moof->type != fourcc("moof")) return r.going();
        if (auto end = fragmentEnd(r, *moof, *track)) {
            longest = std::max(longest, static_cast<double>(*end) / track->timescale);
        }
        return true;
    });
    if (longest <= 0) return std::nullopt;
    return longest;
}

// The offsets of a track's first and last chunk of samples, from its chunk offset box (two small
// reads, whatever its count says); nothing when the box is empty or shorter than its count.
std::optional<std::pair<std::uint64_t, std::uint64_t>> chunkSpan(Reader& r, const Box& offsets) {
    const std::string head = r.payload(offsets, 8);  // version and flags, then the count
    if (head.size() < 8) return std::nullopt;
    const std::uint64_t count = be32(head, 4), entry = offsets.type == fourcc("co64") ? 8 : 4;
    if (count == 0 || (offsets.end - offsets.payload - 8) / entry < count) return std::nullopt;
    auto at = [&](std::uint64_t index) -> std::optional<std::uint64_t> {
        const std::string e = r.source.bytes(offsets.payload + 8 + index * entry, static_cast<std::size_t>(entry));
        if (e.empty()) return r.lost(), std::nullopt;
        return entry == 8 ? be64(e, 0) : be32(e, 0);
    };
    auto first = at(0), last = at(count - 1);
    if (!first || !last) return std::nullopt;
    return std::pair{*first, *last};
}

// A few bytes where the index says the media data is: zeros where the last chunk of samples starts
// are a copy that reserved the file's size and has not written that far (no picture or compressed
// sound starts with 16 zero bytes; uncompressed sound may, so it is not asked).
void checkSamplesWritten(Reader& r, const std::vector<Track>& tracks) {
    auto sampled = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) {
        return t.chunkOffsets && t.handler == fourcc("vide") && t.video.codec != "encrypted";
    });
    if (sampled == tracks.end()) {
        sampled = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) {
            return t.chunkOffsets && t.handler == fourcc("soun") && !t.audio.codec.starts_with("pcm") && t.audio.codec != "encrypted";
        });
    }
    if (sampled == tracks.end()) return;
    auto span = chunkSpan(r, *sampled->chunkOffsets);
    if (!span || span->second >= r.source.size() || r.source.size() - span->second < 16) return;
    const std::string bytes = r.source.bytes(span->second, 16);
    if (bytes.empty()) return (void)r.lost();
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })) r.facts.zeroFilled = true;
}

// MPEG audio in MP4 is named by its object type alone, whatever its layer: the first frame's
// header says which layer it is, and whether its rate is one the layer allows.
void readFirstSoundFrame(Reader& r, Track& t) {
    if (t.audio.codec != "mp3" || !t.chunkOffsets) return;
    auto span = chunkSpan(r, *t.chunkOffsets);
    if (!span || span->first >= r.source.size() || r.source.size() - span->first < 4) return;
    const std::string header = r.source.bytes(span->first, 4);
    if (header.empty()) return (void)r.lost();
    if (auto frame = readMpegAudioHeader(header)) {
        t.audio.codec = frame->codec();
        t.audio.notAllowed = frame->notAllowed();
    }
}

// The movie's duration in its time scale, from mvhd, or from mehd when it is fragmented.
struct MovieTime {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::uint64_t fragmentDuration = 0;
};

void readMovieHeader(Reader& r, const Box& b, MovieTime& time) {
    const std::string p = r.payload(b, 32);
    if (p.size() < 20) return;
    if (u8(p, 0) == 1 && p.size() >= 32) {
        time.timescale = be32(p, 20);
        time.duration = be64(p, 24);
    } else if (u8(p, 0) == 0) {
        time.timescale = be32(p, 12);
        time.duration = be32(p, 16);
    }
}

void readMovieExtends(Reader& r, const Box& mvex, MovieTime& time, std::vector<Track>& tracks) {
    r.children(mvex.payload, mvex.end, 2, [&](const Box& m) {
        const std::string p = r.payload(m, 20);
        if (m.type == fourcc("mehd") && p.size() >= 8) {
            std::size_t at = 4;
            if (p.size() >= (u8(p, 0) == 1 ? 12u : 8u)) time.fragmentDuration = versioned(p, at);
        } else if (m.type == fourcc("trex") && p.size() >= 20) {
            for (Track& t : tracks) {
                if (t.id == be32(p, 4)) t.defaultSampleDuration = be32(p, 16);
            }
        }
        return true;
    });
}

void readMovie(Reader& r, const Box& moov, bool anyFragment) {
    MovieTime time;
    std::vector<Track> tracks;
    std::optional<Box> mvex;
    r.children(moov.payload, moov.end, 1, [&](const Box& b) {
        if (b.type == fourcc("mvhd")) {
            readMovieHeader(r, b, time);
        } else if (b.type == fourcc("trak")) {
            if (tracks.size() >= kMaxTracks) return r.stop("it describes more tracks than are read");
            readTrack(r, b, tracks.emplace_back(), 2);
        } else if (b.type == fourcc("mvex")) {
            r.facts.fragmented = true;
            mvex = b;
        }
        return true;
    });
    if (!r.going()) return;
    if (mvex) readMovieExtends(r, *mvex, time, tracks);
    if (time.duration == 0 || time.duration == 0xffffffffu || time.duration == ~std::uint64_t(0)) {
        time.duration = time.fragmentDuration;
    }
    if (time.timescale > 0 && time.duration > 0) {
        r.facts.durationSeconds = static_cast<double>(time.duration) / time.timescale;
    } else if (r.facts.fragmented && anyFragment) {
        r.facts.durationSeconds = fragmentIndexDuration(r, tracks);
    }
    if (!r.facts.fragmented) {
        checkSamplesWritten(r, tracks);
        for (Track& t : tracks) readFirstSoundFrame(r, t);
        if (!r.going()) return;
    }
    for (Track& t : tracks) {
        if (t.handler == fourcc("vide")) {
            ++r.facts.videoTracks;
            if (t.video.width == 0) {
                t.video.width = t.tkhdWidth;
                t.video.height = t.tkhdHeight;
            }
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

void readFileType(Reader& r, const Box& ftyp) {
    const std::string p = r.payload(ftyp, 64);
    if (p.size() < 4) return;
    if (be32(p, 0) == fourcc("qt  ")) r.facts.container = "mov";
    // An AVIF or HEIC picture may name a generic brand first: look at them all.
    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
        if (i == 4) continue;  // the minor version
        std::string picture;
        if (isPictureBrand(be32(p, i), picture)) {
            r.facts.container = picture;
            r.facts.image = true;
            if (picture == "avif") break;
        }
    }
}

// A HEIC or AVIF picture's size: the largest of the image spatial extents (ispe) among its item
// properties (meta, iprp, ipco). A grid of tiles has one for each tile and one for the whole.
void readPictureSize(Reader& r, const Box& meta) {
    if (meta.end - meta.payload < 4) return;
    std::uint32_t width = 0, height = 0;
    r.children(meta.payload + 4, meta.end, 1, [&](const Box& b) {
        if (b.type != fourcc("iprp")) return true;
        r.children(b.payload, b.end, 2, [&](const Box& ipco) {
            if (ipco.type != fourcc("ipco")) return true;
            r.children(ipco.payload, ipco.end, 3, [&](const Box& p) {
                if (p.type != fourcc("ispe")) return true;
                const std::string e = r.payload(p, 12);
                if (e.size() >= 12 && std::uint64_t(be32(e, 4)) * be32(e, 8) > std::uint64_t(width) * height) {
                    width = be32(e, 4);
                    height = be32(e, 8);
                }
                return true;
            }, ListEnd::quickTime);
            return false;
        });
        return false;
    }, ListEnd::quickTime);
    if (width > 0 && height > 0) {
        r.facts.video = VideoFacts{r.facts.container == "avif" ? "av1" : "hevc", "", 0, "", width, height};
    }
}

}  // namespace

void probeIsoMedia(ByteSource& source, MediaFacts& facts) {
    Reader r{{source, facts}};
    facts.container = "mp4";
    std::optional<Box> moov, mdat, moof, meta;
    int count = 0;
    // The top-level boxes up to the end, or, in a fragmented file, up to its first fragment: a
    // recording of an hour has thousands of them, and the first says all the judgement needs.
    for (std::uint64_t at = 0; at < source.size() && !(moov && moof); ++count) {
        if (count >= kMaxChildren) {
            if (!moov) r.stop("it has more top-level boxes than are read before its index");
            break;
        }
        auto b = r.box(at, source.size());
        if (!b) return;
        if (b->type == 0 && b->end == source.size() && b->payload == at + 8) {
            // A header of zeros: a copy that reserved the file's size has not written this far.
            facts.zeroFilled = true;
            return;
        }
        if (b->type == fourcc("ftyp")) readFileType(r, *b);
        if (b->type == fourcc("meta") && !meta) meta = b;
        if (b->type == fourcc("moov") && !moov) moov = b;
        if (b->type == fourcc("mdat") && !mdat) mdat = b;
        if (b->type == fourcc("moof") && !moof) moof = b;
        if (!r.going()) return;
        at = b->end;
    }
    if (!r.going()) return;
    if (facts.image) {
        if (meta) readPictureSize(r, *meta);
        return;
    }
    if (moof) facts.fragmented = true;
    if (!moov) {
        // A copy cut off before its index says so already.
        if (!facts.truncated) r.fail("it has no index (moov box)");
        return;
    }
    facts.indexFirst = !mdat || moov->offset < mdat->offset;
    readMovie(r, *moov, moof.has_value());
    // An index that announces fragments, with neither fragments nor media data after it: the
    // first part of a stream (a DASH initialisation segment), which holds no picture or sound.
    if (facts.fragmented && !moof && !mdat && !facts.durationSeconds) facts.noMedia = true;
}

}  // namespace qms
