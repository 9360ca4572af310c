// Sound on its own, as players write it without a container: MPEG audio frames (MP3, MP2) and ADTS
// frames (AAC), each perhaps after an ID3 tag, and FLAC. A stream of frames has no signature of its
// own: it is taken for one only when a second valid frame follows the first where its length says.
#include "media/formats.hpp"

#include <algorithm>

#include "media/codec_config.hpp"
#include "media/mpeg_audio.hpp"

namespace qms {

namespace {

// How far past a tag the first frame may start (encoders pad with zeros), how much is read to see
// a second frame after it (ADTS frames are up to 8191 bytes long), and how much of an ADTS stream
// is walked to count its frames.
constexpr std::size_t kFrameSearch = 4096;
constexpr std::size_t kTwoFrames = kFrameSearch + 8192 + 16;
constexpr std::size_t kAdtsWalk = 4 * kProbeMaxRead;

struct Found {
    std::uint64_t at = 0;
    enum class Kind { none, flac, adts, mpeg } kind = Kind::none;
};

bool allZeros(std::string_view b) { return std::all_of(b.begin(), b.end(), [](char c) { return c == 0; }); }

// Whether a frame of `length` bytes at `at` of `window` is followed by another of the same stream,
// or by the end of the file.
template <class Header, class Same>
bool followed(std::string_view window, std::uint64_t windowAt, std::uint64_t fileSize, std::size_t at, std::uint32_t length,
              std::size_t headerSize, Header header, Same same) {
    if (windowAt + at + length >= fileSize) return windowAt + at + length == fileSize;
    if (at + length + headerSize > window.size()) return false;
    auto next = header(window.substr(at + length, headerSize));
    return next && same(*next);
}

Found findStream(std::string_view window, std::uint64_t windowAt, std::uint64_t fileSize, std::size_t searchTo) {
    for (std::size_t at = 0; at < searchTo && at + 4 <= window.size(); ++at) {
        const std::string_view here = window.substr(at);
        if (here.starts_with("fLaC")) return {windowAt + at, Found::Kind::flac};
        if (u8(here, 0) != 0xFF) continue;
        if (auto adts = readAdtsHeader(here)) {
            if (followed(window, windowAt, fileSize, at, adts->length, 7, readAdtsHeader,
                         [&](const AdtsFrame& n) { return n.sampleRate == adts->sampleRate; })) {
                return {windowAt + at, Found::Kind::adts};
            }
        }
        if (auto mpeg = readMpegAudioHeader(here)) {
            if (followed(window, windowAt, fileSize, at, mpeg->length, 4, readMpegAudioHeader, [&](const MpegAudioFrame& n) {
                    return n.layer == mpeg->layer && n.mpeg1 == mpeg->mpeg1 && n.sampleRate == mpeg->sampleRate;
                })) {
                return {windowAt + at, Found::Kind::mpeg};
            }
        }
    }
    return {};
}

// The length of an MPEG audio stream: its frame count from a Xing, Info or VBRI header in its
// first frame when there is one, else the size at the first frame's rate.
double mpegDuration(std::string_view first, const MpegAudioFrame& f, std::uint64_t streamBytes) {
    const std::size_t sideInfo = f.mpeg1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const std::size_t xing = 4 + sideInfo;
    if (f.layer == 3 && first.size() >= xing + 12 && (first.substr(xing, 4) == "Xing" || first.substr(xing, 4) == "Info") &&
        (be32(first, xing + 4) & 1)) {
        return double(be32(first, xing + 8)) * f.samples / f.sampleRate;
    }
    if (f.layer == 3 && first.size() >= 36 + 18 && first.substr(36, 4) == "VBRI") {
        return double(be32(first, 36 + 14)) * f.samples / f.sampleRate;
    }
    return double(streamBytes) * 8 / (double(f.bitrateKbps) * 1000);
}

void readMpeg(ByteSource& source, std::uint64_t at, MediaFacts& facts) {
    FormatReader r{source, facts};
    const std::string first = source.upTo(at, 64);
    auto f = readMpegAudioHeader(first);
    if (!f) return (void)r.lost();
    facts.container = "mp3";
    facts.audio = AudioFacts{f->codec(), "", f->notAllowed()};
    facts.audioTracks = 1;
    facts.durationSeconds = mpegDuration(first, *f, source.size() - at);
}

// ADTS frames carry no count: walked within a bound, and the rest estimated from their mean length.
void readAdts(ByteSource& source, std::uint64_t at, MediaFacts& facts) {
    facts.container = "aac";
    facts.audioTracks = 1;
    std::uint64_t frames = 0, walked = 0;
    unsigned rate = 0, objectType = 0;
    std::string window;
    std::uint64_t windowAt = at;
    while (at < source.size() && walked < kAdtsWalk) {
        if (at + 7 > windowAt + window.size()) {
            windowAt = at;
            window = source.upTo(at, kProbeMaxRead);
            if (window.size() < 7) break;
        }
        auto f = readAdtsHeader(std::string_view(window).substr(static_cast<std::size_t>(at - windowAt)));
        if (!f) break;
        if (frames == 0) rate = f->sampleRate, objectType = f->objectType;
        ++frames;
        walked += f->length;
        at += f->length;
    }
    facts.audio = AudioFacts{"aac", aacProfileName(objectType), ""};
    if (frames == 0 || rate == 0) return;
    const double seconds = double(frames) * 1024 / rate;
    facts.durationSeconds = at >= source.size() ? seconds : seconds * double(source.size() - (at - walked)) / double(walked);
}

// FLAC's first metadata block is its STREAMINFO: the sample rate and the count of samples.
void readFlac(ByteSource& source, std::uint64_t at, MediaFacts& facts) {
    FormatReader r{source, facts};
    facts.container = "flac";
    facts.audioTracks = 1;
    facts.audio = AudioFacts{"flac", "", ""};
    const std::string info = source.upTo(at + 4, 38);
    if (info.size() < 38) return (void)(source.failed() ? r.lost() : r.fail("its FLAC header is cut short"));
    if ((u8(info, 0) & 0x7F) != 0 || be24(info, 1) < 34) return (void)r.fail("its FLAC header is not valid");
    const unsigned rate = be24(info, 14) >> 4;
    const std::uint64_t samples = (std::uint64_t(u8(info, 17) & 0x0F) << 32) | be32(info, 18);
    if (rate > 0 && samples > 0) facts.durationSeconds = double(samples) / rate;
}

// The file's second half, up to its last 16 KiB: zeros over more than a frame's length (4 KiB and
// more: an MP3 frame is at most 2880 bytes) are a copy that reserved the file's size and has not
// written that far. Even silence is framed, each frame with a header.
void checkEndWritten(ByteSource& source, MediaFacts& facts) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(16 * 1024, source.size() / 2));
    if (n < 4096 || !facts.unreadable.empty()) return;
    const std::string end = source.bytes(source.size() - n, n);
    if (end.size() == n && allZeros(end)) facts.zeroFilled = true;
}

}  // namespace

bool probeSoundFile(ByteSource& source, std::string_view head, MediaFacts& facts) {
    const std::uint64_t tag = id3v2Length(head);
    if (tag > 0 && tag >= source.size()) {
        facts.container = "mp3";
        facts.truncated = true;  // a tag with nothing after it yet
        return true;
    }
    if (tag == 0 && !head.starts_with("fLaC") && (head.empty() || u8(head, 0) != 0xFF)) return false;
    const std::string window = source.upTo(tag, kTwoFrames);
    const Found found = findStream(window, tag, source.size(), tag > 0 ? kFrameSearch : 1);
    switch (found.kind) {
        case Found::Kind::flac: readFlac(source, found.at, facts); break;
        case Found::Kind::adts: readAdts(source, found.at, facts); break;
        case Found::Kind::mpeg: readMpeg(source, found.at, facts); break;
        case Found::Kind::none: break;
    }
    if (found.kind != Found::Kind::none) {
        checkEndWritten(source, facts);
        return true;
    }
    if (tag == 0) return false;
    // A tag, and then no sound where it ends.
    facts.container = "mp3";
    if (!window.empty() && allZeros(window)) facts.zeroFilled = true;
    else FormatReader{source, facts}.fail(source.failed() ? source.why() : "no sound follows its tag");
    return true;
}

}  // namespace qms
