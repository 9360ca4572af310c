// Ogg: the first packet of each stream's first page names its codec (Theora, VP8, Vorbis, Opus,
// FLAC, Speex; Skeleton and other streams with no picture or sound are passed over); the last
// page's granule position gives the duration.
#include "media/formats.hpp"

#include <algorithm>
#include <map>

namespace qms {

namespace {

enum class Kind { video, sound, neither };

struct Stream {
    std::string codec;
    Kind kind = Kind::neither;
    double granuleRate = 0;      // granules per second
    std::uint64_t preSkip = 0;   // Opus
    unsigned theoraShift = 0;    // Theora: the granule's key frame shift
    std::uint32_t width = 0, height = 0;
};

// A video stream: its picture size, and the frame rate its granules count frames in.
Stream videoStream(std::string codec, std::uint32_t width, std::uint32_t height, std::uint32_t numerator, std::uint32_t denominator) {
    Stream s{std::move(codec), Kind::video};
    s.width = width;
    s.height = height;
    if (numerator > 0 && denominator > 0) s.granuleRate = static_cast<double>(numerator) / denominator;
    return s;
}

Stream identify(std::string_view p) {
    Stream s;
    if (p.size() >= 42 && p.substr(0, 7) == "\x80theora") {
        s = videoStream("theora", be24(p, 14), be24(p, 17), be32(p, 22), be32(p, 26));
        s.theoraShift = ((u8(p, 40) & 0x03) << 3) | (u8(p, 41) >> 5);
    } else if (p.size() >= 26 && p.substr(0, 7) == "OVP80\x01\x01") {
        s = videoStream("vp8", be16(p, 8), be16(p, 10), be32(p, 18), be32(p, 22));  // VP8's Ogg mapping
    } else if (p.size() >= 16 && p.substr(0, 7) == "\x01vorbis") {
        s.codec = "vorbis";
        s.kind = Kind::sound;
        s.granuleRate = le32(p, 12);
    } else if (p.size() >= 12 && p.substr(0, 8) == "OpusHead") {
        s.codec = "opus";
        s.kind = Kind::sound;
        s.granuleRate = 48000;
        s.preSkip = le16(p, 10);
    } else if (p.size() >= 5 && p.substr(0, 5) == "\x7f" "FLAC") {
        s.codec = "flac";
        s.kind = Kind::sound;
        if (p.size() >= 30) s.granuleRate = (be24(p, 27) >> 4);
    } else if (p.size() >= 8 && p.substr(0, 8) == "Speex   ") {
        s.codec = "speex";
        s.kind = Kind::sound;
        if (p.size() >= 40) s.granuleRate = le32(p, 36);  // after the name, its version text and two sizes
    }
    return s;
}

double granuleSeconds(const Stream& s, std::uint64_t granule) {
    if (s.granuleRate <= 0 || granule == ~std::uint64_t(0)) return 0;
    if (s.codec == "vp8") return static_cast<double>(granule >> 32) / s.granuleRate;  // the frame number
    if (s.codec == "theora") {
        const std::uint64_t frames = (granule >> s.theoraShift) + (granule & ((std::uint64_t(1) << s.theoraShift) - 1));
        return static_cast<double>(frames) / s.granuleRate;
    }
    const std::uint64_t samples = granule > s.preSkip ? granule - s.preSkip : 0;
    return static_cast<double>(samples) / s.granuleRate;
}

}  // namespace

void probeOgg(ByteSource& source, MediaFacts& facts) {
    FormatReader r{source, facts};
    facts.container = "ogg";
    std::map<std::uint32_t, Stream> streams;
    // The beginning-of-stream pages come first, one per stream.
    std::uint64_t at = 0;
    for (int page = 0; page < kMaxTracks && at + 27 <= source.size(); ++page) {
        const std::string head = source.bytes(at, 27);
        if (head.empty()) return (void)r.lost();
        if (head.substr(0, 4) != "OggS") return (void)r.fail("an Ogg page is not where one should be");
        if (u8(head, 4) != 0) return (void)r.fail("an Ogg page has a version no player reads");
        if ((u8(head, 5) & 0x02) == 0) break;  // past the streams' first pages
        const unsigned segments = u8(head, 26);
        const std::string table = source.bytes(at + 27, segments);
        if (table.size() != segments) return (void)r.lost();
        std::uint64_t length = 0;
        for (char c : table) length += static_cast<std::uint8_t>(c);
        const std::string packet = source.upTo(at + 27 + segments, static_cast<std::size_t>(std::min<std::uint64_t>(length, 64)));
        streams[le32(head, 14)] = identify(packet);
        at += 27 + segments + length;
    }
    if (streams.empty()) return (void)r.fail("it holds no Ogg stream");
    for (const auto& [serial, s] : streams) {
        if (s.kind == Kind::video) {
            ++facts.videoTracks;
            if (!facts.video) facts.video = VideoFacts{s.codec, "", 0, "", s.width, s.height};
        } else if (s.kind == Kind::sound) {
            ++facts.audioTracks;
            if (!facts.audio) facts.audio = AudioFacts{s.codec, ""};
        }
    }
    // The duration: the last page of each stream in the file's final 64 KiB.
    const std::uint64_t tailFrom = source.size() > kProbeMaxRead ? source.size() - kProbeMaxRead : 0;
    const std::string tail = source.upTo(tailFrom, kProbeMaxRead);
    double longest = 0;
    std::map<std::uint32_t, std::uint64_t> last;
    std::size_t lastPageEnd = 0;
    for (std::size_t i = tail.find("OggS"); i != std::string::npos && i + 27 <= tail.size(); i = tail.find("OggS", i + 1)) {
        if (u8(tail, i + 4) != 0) continue;  // not a page: "OggS" inside a packet
        const std::uint64_t granule = le64(tail, i + 6);
        if (granule != ~std::uint64_t(0)) last[le32(tail, i + 14)] = granule;
        const std::size_t segments = u8(tail, i + 26);
        if (i + 27 + segments > tail.size()) continue;
        std::size_t length = 27 + segments;
        for (std::size_t k = 0; k < segments; ++k) length += u8(tail, i + 27 + k);
        lastPageEnd = std::max(lastPageEnd, i + length);
    }
    // A whole file ends where its last page does, and no page is longer than 64 KiB: zeros after
    // the last page, or no page at all among zeros, are a copy that reserved the file's size and
    // has not written that far.
    const std::string_view after = lastPageEnd < tail.size() ? std::string_view(tail).substr(lastPageEnd) : std::string_view();
    if (after.size() >= 16 && after.find_first_not_of('\0') == std::string_view::npos) facts.zeroFilled = true;
    for (const auto& [serial, granule] : last) {
        if (auto s = streams.find(serial); s != streams.end()) longest = std::max(longest, granuleSeconds(s->second, granule));
    }
    if (longest > 0) facts.durationSeconds = longest;
}

}  // namespace qms
