// MPEG transport streams (TV recordings in 188-byte packets, camcorders' M2TS in 192) and program
// streams (DVD and camcorder .mpg): the first part of the file is read whole, once, and walked in
// memory. A transport stream's program tables name its streams; a program stream's packets name
// theirs by ID. Each stream's first bytes give the picture size or the sound's frame header.
#include "media/formats.hpp"

#include <algorithm>
#include <map>

#include "media/codec_config.hpp"
#include "media/mpeg_audio.hpp"

namespace qms {

namespace {

// How much of the start of the file is read to find the streams: a quarter of the probe's budget.
constexpr std::size_t kStreamStart = kProbeBudget / 4;
// How much of one elementary stream's first packets is kept to read its header from.
constexpr std::size_t kEsKept = 4096;

std::string readStart(ByteSource& source, std::size_t most) {
    std::string out;
    while (out.size() < most && out.size() < source.size()) {
        const std::string part = source.upTo(out.size(), std::min(most - out.size(), kProbeMaxRead));
        if (part.empty()) break;
        out += part;
    }
    return out;
}

bool allZeros(std::string_view b) { return !b.empty() && std::all_of(b.begin(), b.end(), [](char c) { return c == 0; }); }

// An elementary stream's codec from its first bytes: the video's sequence header or parameter set,
// the sound's frame header.
void describeVideo(std::string_view es, VideoFacts& video) {
    for (std::size_t at = es.find(std::string_view("\0\0\x01", 3)); at != std::string_view::npos && at + 4 < es.size();
         at = es.find(std::string_view("\0\0\x01", 3), at + 3)) {
        const std::string_view unit = es.substr(at);
        if (video.codec == "h264" && (u8(unit, 3) & 0x1F) == 7) {
            const std::size_t next = unit.find(std::string_view("\0\0\x01", 3), 3);
            (void)readAvcSps(unit.substr(3, next == std::string_view::npos ? std::string_view::npos : next - 3), video);
            return;
        }
        if ((video.codec == "mpeg2video" || video.codec == "mpeg1video") && u8(unit, 3) == 0xB3) {
            (void)readMpegVideoSequence(unit, video);
            return;
        }
    }
}

void describeSound(std::string_view es, AudioFacts& audio) {
    if (audio.codec != "mp2" && audio.codec != "mp3") return;
    for (std::size_t at = 0; at + 4 <= es.size() && at < 64; ++at) {
        if (auto frame = readMpegAudioHeader(es.substr(at))) {
            audio.codec = frame->codec();
            audio.notAllowed = frame->notAllowed();
            return;
        }
    }
}

// The payload of a PES packet whose header starts `pes`; "" when it is not one.
std::string_view pesPayload(std::string_view pes) {
    if (pes.size() < 9 || pes.substr(0, 3) != std::string_view("\0\0\x01", 3)) return {};
    if ((u8(pes, 6) & 0xC0) == 0x80) {  // MPEG-2's header: flags, then its own length
        const std::size_t start = 9 + u8(pes, 8);
        return start <= pes.size() ? pes.substr(start) : std::string_view();
    }
    // MPEG-1's: stuffing, a buffer size, then the time stamps the first bits announce.
    std::size_t at = 6;
    while (at < pes.size() && at < 6 + 16 && u8(pes, at) == 0xFF) ++at;
    if (at < pes.size() && (u8(pes, at) & 0xC0) == 0x40) at += 2;
    if (at >= pes.size()) return {};
    const unsigned mark = u8(pes, at) & 0xF0;
    at += mark == 0x20 ? 5 : mark == 0x30 ? 10 : 1;
    return at <= pes.size() ? pes.substr(at) : std::string_view();
}

// Transport streams.

struct TsStream {
    bool video = false;
    VideoFacts v;
    AudioFacts a;
    std::string es;  // its first packets' payload, up to kEsKept
    bool started = false;
};

// Stream types of ISO/IEC 13818-1 and of Blu-ray, as ffprobe names their codecs; "" for one that
// is neither picture nor sound. A private stream (0x06) is named by its descriptors.
std::pair<std::string, bool> tsCodec(unsigned type, std::string_view descriptors) {
    switch (type) {
        case 0x01: return {"mpeg1video", true};
        case 0x02: return {"mpeg2video", true};
        case 0x10: return {"mpeg4", true};
        case 0x1B: return {"h264", true};
        case 0x24: return {"hevc", true};
        case 0x33: return {"vvc", true};
        case 0xEA: return {"vc1", true};
        case 0x03: case 0x04: return {"mp2", false};
        case 0x0F: return {"aac", false};
        case 0x11: return {"aac_latm", false};
        case 0x80: return {"pcm_bluray", false};
        case 0x81: return {"ac3", false};
        case 0x82: case 0x85: case 0x86: return {"dts", false};
        case 0x83: return {"truehd", false};
        case 0x84: case 0x87: case 0xA1: return {"eac3", false};
        default: break;
    }
    if (type != 0x06) return {"", false};
    for (std::size_t at = 0; at + 2 <= descriptors.size(); at += 2 + u8(descriptors, at + 1)) {
        const unsigned tag = u8(descriptors, at);
        if (tag == 0x6A) return {"ac3", false};
        if (tag == 0x7A) return {"eac3", false};
        if (tag == 0x7B) return {"dts", false};
        if (tag == 0x05 && at + 6 <= descriptors.size() && descriptors.substr(at + 2, 4) == "Opus") return {"opus", false};
    }
    return {"", false};
}

// A table section that starts in one packet's payload: its bytes after the pointer field, cut to
// the section's length.
std::string_view section(std::string_view payload) {
    if (payload.empty() || 1u + u8(payload, 0) + 3 > payload.size()) return {};
    const std::string_view s = payload.substr(1 + u8(payload, 0));
    const std::size_t length = 3 + (be16(s, 1) & 0x0FFF);
    return length <= s.size() ? s.substr(0, length) : std::string_view();
}

void readPmt(std::string_view s, std::map<unsigned, TsStream>& streams) {
    if (s.size() < 16 || u8(s, 0) != 0x02) return;
    std::size_t at = 12 + (be16(s, 10) & 0x0FFF);
    const std::size_t end = s.size() - 4;  // the CRC
    while (at + 5 <= end && streams.size() < kMaxTracks) {
        const unsigned type = u8(s, at), pid = be16(s, at + 1) & 0x1FFF, infoLength = be16(s, at + 3) & 0x0FFF;
        if (at + 5 + infoLength > end) break;
        auto [codec, video] = tsCodec(type, s.substr(at + 5, infoLength));
        if (!codec.empty()) {
            TsStream& st = streams[pid];
            st.video = video;
            if (video) st.v.codec = codec;
            else st.a.codec = codec;
        }
        at += 5 + infoLength;
    }
}

void probeTs(FormatReader& r, std::size_t packetSize, std::size_t syncAt) {
    MediaFacts& facts = r.facts;
    facts.container = "mpegts";
    const std::string start = readStart(r.source, kStreamStart);
    std::optional<unsigned> pmtPid;
    std::map<unsigned, TsStream> streams;
    bool pmtRead = false;
    for (std::size_t at = syncAt; at + 188 <= start.size(); at += packetSize) {
        const std::string_view packet = std::string_view(start).substr(at, 188);
        if (u8(packet, 0) != 0x47) {
            if (allZeros(packet)) facts.zeroFilled = true;
            break;
        }
        const bool unitStart = u8(packet, 1) & 0x40;
        const unsigned pid = be16(packet, 1) & 0x1FFF, adaptation = (u8(packet, 3) >> 4) & 3;
        if ((adaptation & 1) == 0) continue;
        const std::size_t payloadAt = 4 + ((adaptation & 2) ? 1 + u8(packet, 4) : 0);
        if (payloadAt >= 188) continue;
        const std::string_view payload = packet.substr(payloadAt);
        if (pid == 0 && unitStart && !pmtPid) {
            const std::string_view pat = section(payload);
            for (std::size_t e = 8; e + 4 + 4 <= pat.size(); e += 4) {
                if (be16(pat, e) != 0) {  // program 0 names the network table
                    pmtPid = be16(pat, e + 2) & 0x1FFF;
                    break;
                }
            }
        } else if (pmtPid && pid == *pmtPid && unitStart && !pmtRead) {
            readPmt(section(payload), streams);
            pmtRead = true;
        } else if (auto s = streams.find(pid); s != streams.end()) {
            TsStream& st = s->second;
            if (unitStart) st.started = true;
            if (st.started && st.es.size() < kEsKept) st.es += payload;
        }
        const bool described = pmtRead && std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s.second.es.size() >= kEsKept; });
        if (described) break;
    }
    for (auto& [pid, st] : streams) {
        const std::string_view es = pesPayload(st.es);
        if (st.video) {
            ++facts.videoTracks;
            describeVideo(es, st.v);
            if (!facts.video) facts.video = st.v;
        } else {
            ++facts.audioTracks;
            describeSound(es, st.a);
            if (!facts.audio) facts.audio = st.a;
        }
    }
    // The last whole packet: zeros there are a copy that reserved the file and has not reached it.
    if (r.source.size() >= syncAt + packetSize && !facts.zeroFilled) {
        const std::uint64_t last = (r.source.size() - syncAt) / packetSize * packetSize + syncAt - packetSize;
        const std::string tail = r.source.upTo(last, 16);
        if (tail.size() == 16 && allZeros(tail)) facts.zeroFilled = true;
    }
}

// Program streams.

void probePs(FormatReader& r) {
    MediaFacts& facts = r.facts;
    facts.container = "mpeg";
    const std::string start = readStart(r.source, kStreamStart);
    const std::string_view b = start;
    std::optional<VideoFacts> video;
    std::optional<AudioFacts> audio;
    int videoIds = 0, audioIds = 0;
    std::uint32_t videoSeen = 0, soundSeen = 0;  // the stream IDs met, one bit each
    bool privateSeen = false;
    for (std::size_t at = 0, packets = 0; at + 6 <= b.size() && packets < std::size_t(kMaxChildren); ++packets) {
        if (b.substr(at, 3) != std::string_view("\0\0\x01", 3)) {
            if (allZeros(b.substr(at, 16))) {
                facts.zeroFilled = true;
                break;
            }
            const std::size_t next = b.find(std::string_view("\0\0\x01\xBA", 4), at + 1);
            if (next == std::string_view::npos) break;
            at = next;
            continue;
        }
        const unsigned id = u8(b, at + 3);
        std::size_t length;
        if (id == 0xBA) {
            if (at + 14 > b.size()) break;
            length = (u8(b, at + 4) >> 6) == 1 ? 14 + (u8(b, at + 13) & 7) : 12;
        } else if (id == 0xB9) {
            break;
        } else if (id >= 0xBB) {
            length = 6 + be16(b, at + 4);
        } else {
            at += 3;  // a start code inside a packet the walk lost: look on
            continue;
        }
        const std::string_view packet = b.substr(at, std::min(length, b.size() - at));
        const std::string_view payload = id >= 0xBD ? pesPayload(packet) : std::string_view();
        if (id >= 0xE0 && id <= 0xEF && !(videoSeen & (1u << (id & 15)))) {
            videoSeen |= 1u << (id & 15);
            ++videoIds;
            if (!video) {
                // MPEG-2 video as DVDs carry it, else H.264 as some camcorders do.
                VideoFacts v{"mpeg2video"};
                describeVideo(payload, v);
                if (v.width == 0) {
                    VideoFacts h{"h264"};
                    describeVideo(payload, h);
                    if (h.width > 0) v = h;
                }
                video = v;
            }
        } else if (id >= 0xC0 && id <= 0xDF && !(soundSeen & (1u << (id & 31)))) {
            soundSeen |= 1u << (id & 31);
            ++audioIds;
            AudioFacts a{"mp2"};
            describeSound(payload, a);
            if (!audio) audio = a;
        } else if (id == 0xBD && !payload.empty() && !privateSeen) {
            // DVD's private stream: its first byte names the sub-stream (subpictures are neither).
            const unsigned sub = u8(payload, 0);
            const char* codec = sub >= 0x80 && sub <= 0x87   ? "ac3"
                                : sub >= 0x88 && sub <= 0x8F ? "dts"
                                : sub >= 0xA0 && sub <= 0xA7 ? "pcm_dvd"
                                                             : nullptr;
            if (codec) {
                privateSeen = true;
                ++audioIds;
                if (!audio) audio = AudioFacts{codec};
            }
        }
        at += length;
    }
    facts.videoTracks = videoIds;
    facts.audioTracks = audioIds;
    facts.video = video;
    facts.audio = audio;
}

}  // namespace

bool probeMpegStream(ByteSource& source, std::string_view head, MediaFacts& facts) {
    FormatReader r{source, facts};
    auto packets = [&](std::size_t size, std::size_t syncAt) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t at = syncAt + k * size;
            if (at >= head.size() || head[at] != 'G') return false;
        }
        return true;
    };
    if (packets(188, 0)) {
        probeTs(r, 188, 0);
    } else if (packets(192, 4)) {
        probeTs(r, 192, 4);
    } else if (head.size() >= 5 && head.substr(0, 4) == std::string_view("\0\0\x01\xBA", 4)) {
        probePs(r);
    } else {
        return false;
    }
    return true;
}

}  // namespace qms
