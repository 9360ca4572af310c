// RIFF files: WAV (its format chunk and the length of its data) and AVI (its header list: the main
// header, and each stream's header and format). Chunks are walked by their headers; media data
// (the movi list, a WAV's samples) is never read.
#include "media/formats.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace qms {

namespace {

struct Chunk {
    std::string id;
    std::uint64_t data = 0;  // where its content starts
    std::uint64_t end = 0;   // one past its content (without the pad byte)
};

struct Reader : FormatReader {
    // Calls `each` with every chunk of [from, end) until it returns false. A chunk that runs past
    // the end of the file is cut to it and marks the file as cut short, unless `open` (a size the
    // writer could not know, as a stream's) says it may.
    template <class Each>
    void chunks(std::uint64_t from, std::uint64_t end, int depth, Each&& each) {
        if (depth > kMaxDepth) return (void)stop("its chunks nest deeper than are read");
        int count = 0;
        for (std::uint64_t at = from; at + 8 <= end && going(); ++count) {
            if (count >= kMaxChildren) return (void)stop("a list holds more chunks than are read");
            const std::string head = source.bytes(at, 8);
            if (head.empty()) return (void)lost();
            Chunk c{head.substr(0, 4), at + 8, 0};
            const std::uint64_t size = le32(head, 4);
            if (size > end - c.data) {
                if (end != source.size()) return (void)fail("a chunk runs past its list");
                facts.truncated = facts.truncated || size != 0xFFFFFFFF;
                c.end = end;
            } else {
                c.end = c.data + size;
            }
            if (!each(c)) return;
            at = c.end + (c.end - c.data) % 2;
        }
    }
    std::string content(const Chunk& c, std::size_t most) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.end - c.data, most));
        std::string b = source.bytes(c.data, n);
        if (b.empty() && n > 0) lost();
        return b;
    }
};

// WAVE_FORMAT tags as ffprobe names their codecs; PCM by its sample size.
std::string waveCodec(unsigned tag, unsigned bits) {
    switch (tag) {
        case 0x0001:
            return bits <= 8 ? "pcm_u8" : bits <= 16 ? "pcm_s16le" : bits <= 24 ? "pcm_s24le" : "pcm_s32le";
        case 0x0003: return bits == 64 ? "pcm_f64le" : "pcm_f32le";
        case 0x0006: return "pcm_alaw";
        case 0x0007: return "pcm_mulaw";
        case 0x0002: return "adpcm_ms";
        case 0x0011: return "adpcm_ima_wav";
        case 0x0050: return "mp2";
        case 0x0055: return "mp3";
        case 0x00FF: case 0x1600: case 0x1610: case 0x706D: return "aac";
        case 0x0160: return "wmav1";
        case 0x0161: return "wmav2";
        case 0x0162: return "wmapro";
        case 0x2000: return "ac3";
        case 0x2001: return "dts";
        case 0xF1AC: return "flac";
        default: return "other";
    }
}

// A WAVEFORMATEX (or WAVEFORMATEXTENSIBLE, whose sub-format's first two bytes are the tag).
std::string waveFormatCodec(std::string_view f) {
    if (f.size() < 16) return "other";
    unsigned tag = le16(f, 0);
    if (tag == 0xFFFE && f.size() >= 26) tag = le16(f, 24);
    return waveCodec(tag, le16(f, 14));
}

// The bits of one sample of one channel, for the codecs whose samples all have the same size; 0
// for the others.
unsigned bitsPerSample(std::string_view codec) {
    if (codec == "pcm_u8" || codec == "pcm_alaw" || codec == "pcm_mulaw") return 8;
    if (codec == "pcm_s16le") return 16;
    if (codec == "pcm_s24le") return 24;
    if (codec == "pcm_s32le" || codec == "pcm_f32le") return 32;
    if (codec == "pcm_f64le") return 64;
    return 0;
}

// How long `bytes` of samples play. Samples of one size are counted as players count them, by the
// sample rate and the channels; the header's bytes a second is only the writer's word, and a
// wrong one (1 for 176,400) would make a second of sound read as two days.
std::optional<double> waveSeconds(std::string_view format, std::string_view codec, std::uint64_t bytes) {
    const unsigned channels = le16(format, 2), bits = bitsPerSample(codec);
    const std::uint32_t sampleRate = le32(format, 4), bytesPerSecond = le32(format, 8);
    if (bits > 0) {
        if (channels == 0 || sampleRate == 0) return std::nullopt;
        return double(bytes) * 8 / (double(channels) * bits) / sampleRate;
    }
    if (bytesPerSecond == 0) return std::nullopt;
    return double(bytes) / bytesPerSecond;
}

void probeWav(Reader& r, std::uint64_t riffEnd) {
    r.facts.container = "wav";
    std::string format;
    std::optional<Chunk> data;
    r.chunks(12, riffEnd, 1, [&](const Chunk& c) {
        if (c.id == "fmt ") format = r.content(c, 40);
        if (c.id == "data") data = c;
        return !data;  // the samples come last: nothing after them is needed
    });
    if (!r.going()) return;
    if (format.size() < 16) return (void)r.fail("it has no WAV format chunk");
    r.facts.audioTracks = 1;
    r.facts.audio = AudioFacts{waveFormatCodec(format), "", ""};
    if (data) r.facts.durationSeconds = waveSeconds(format, r.facts.audio->codec, data->end - data->data);
}

// BITMAPINFOHEADER compressions as ffprobe names their codecs.
std::string aviVideoCodec(std::string_view code) {
    struct Name { std::string_view code, codec; };
    static constexpr Name names[] = {
        {"MJPG", "mjpeg"}, {"AVRN", "mjpeg"}, {"DMB1", "mjpeg"}, {"LJPG", "mjpeg"}, {"JPGL", "mjpeg"},
        {"XVID", "mpeg4"}, {"DIVX", "mpeg4"}, {"DX50", "mpeg4"}, {"FMP4", "mpeg4"}, {"MP4V", "mpeg4"}, {"3IV2", "mpeg4"},
        {"H264", "h264"}, {"X264", "h264"}, {"AVC1", "h264"}, {"DAVC", "h264"}, {"HEVC", "hevc"}, {"H265", "hevc"},
        {"MPG1", "mpeg1video"}, {"MPG2", "mpeg2video"}, {"DIV3", "msmpeg4v3"}, {"MP43", "msmpeg4v3"}, {"MP42", "msmpeg4v2"},
        {"WMV1", "wmv1"}, {"WMV2", "wmv2"}, {"WMV3", "wmv3"}, {"DVSD", "dvvideo"}, {"VP80", "vp8"}, {"VP90", "vp9"},
        {"CVID", "cinepak"}, {"MSVC", "msvideo1"}, {"CRAM", "msvideo1"}, {"FFV1", "ffv1"}, {"HFYU", "huffyuv"},
        {"IV50", "indeo5"}, {"I420", "rawvideo"}, {"YUY2", "rawvideo"}, {"UYVY", "rawvideo"},
    };
    if (code == std::string_view("\0\0\0\0", 4)) return "rawvideo";
    std::string upper(code);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Name& n : names) {
        if (n.code == upper) return std::string(n.codec);
    }
    return "other";
}

void probeAvi(Reader& r, std::uint64_t riffEnd) {
    r.facts.container = "avi";
    double longest = 0;
    std::uint32_t microsecondsPerFrame = 0, frames = 0;
    r.chunks(12, riffEnd, 1, [&](const Chunk& top) {
        if (top.id != "LIST") return true;
        const std::string type = r.content(top, 4);
        if (type != "hdrl") return type.empty() ? false : type != "movi";  // the header list comes first
        r.chunks(top.data + 4, top.end, 2, [&](const Chunk& c) {
            if (c.id == "avih") {
                const std::string h = r.content(c, 56);
                if (h.size() >= 20) microsecondsPerFrame = le32(h, 0), frames = le32(h, 16);
                return true;
            }
            if (c.id != "LIST" || r.content(c, 4) != "strl") return true;
            std::string header, format;
            r.chunks(c.data + 4, c.end, 3, [&](const Chunk& s) {
                if (s.id == "strh") header = r.content(s, 56);
                if (s.id == "strf") format = r.content(s, 40);
                return true;
            });
            if (header.size() < 36) return true;
            const std::string_view kind = std::string_view(header).substr(0, 4);
            const std::uint32_t scale = le32(header, 20), rate = le32(header, 24), length = le32(header, 32);
            if (scale > 0 && rate > 0) longest = std::max(longest, double(length) * scale / rate);
            if (kind == "vids") {
                ++r.facts.videoTracks;
                if (!r.facts.video && format.size() >= 20) {
                    const auto height = static_cast<std::int32_t>(le32(format, 8));
                    r.facts.video = VideoFacts{aviVideoCodec(std::string_view(format).substr(16, 4)), "", 0, "", le32(format, 4),
                                               static_cast<std::uint32_t>(height < 0 ? -std::int64_t(height) : height)};
                }
            } else if (kind == "auds") {
                ++r.facts.audioTracks;
                if (!r.facts.audio) r.facts.audio = AudioFacts{waveFormatCodec(format), "", ""};
            }
            return r.facts.videoTracks + r.facts.audioTracks < kMaxTracks;
        });
        return false;
    });
    if (!r.going()) return;
    if (longest <= 0 && microsecondsPerFrame > 0) longest = double(frames) * microsecondsPerFrame / 1e6;
    if (longest > 0) r.facts.durationSeconds = longest;
}

}  // namespace

bool probeRiff(ByteSource& source, std::string_view head, MediaFacts& facts) {
    if (head.size() < 12 || (head.substr(0, 4) != "RIFF" && head.substr(0, 4) != "RF64")) return false;
    const std::string_view form = head.substr(8, 4);
    if (form != "WAVE" && form != "AVI ") return false;
    Reader r{{source, facts}};
    // RF64 (and a stream's 0xFFFFFFFF) leave the real size elsewhere: the file's own end then.
    const std::uint64_t declared = std::uint64_t(le32(head, 4)) + 8;
    const bool open = head.substr(0, 4) == "RF64" || le32(head, 4) == 0xFFFFFFFF || le32(head, 4) == 0;
    if (!open && declared > source.size()) facts.truncated = true;
    const std::uint64_t riffEnd = open ? source.size() : std::min(declared, source.size());
    if (form == "WAVE") probeWav(r, riffEnd);
    else probeAvi(r, riffEnd);
    return true;
}

}  // namespace qms
