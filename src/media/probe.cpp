// Which reader a file needs, from its first bytes.
#include "media/probe.hpp"

#include <cmath>

#include "media/formats.hpp"
#include "support/paths.hpp"

namespace qms {

namespace {

bool isIsoBox(std::string_view head) {
    if (head.size() < 8) return false;
    const std::string_view type = head.substr(4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "skip" || type == "wide" ||
           type == "pnot" || type == "uuid";
}

// Formats that are recognised only to be named: no TV plays them from a web address.
std::string otherFormat(std::string_view head) {
    if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "AVI ") return "avi";
    if (head.size() >= 3 && head.substr(0, 3) == "FLV") return "flv";
    if (head.size() >= 4 && head.substr(0, 4) == std::string_view("\0\0\x01\xBA", 4)) return "mpeg";
    if (head.size() >= 1 && head[0] == 'G' && head.size() >= 189 && head[188] == 'G') return "mpegts";
    if (head.size() >= 16 && head.substr(0, 16) == std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16)) {
        return "asf";
    }
    return "";
}

}  // namespace

bool plausibleDuration(double seconds) { return std::isfinite(seconds) && seconds > 0 && seconds < 365.0 * 24 * 3600; }

MediaFacts probeMedia(const ReadAt& read, std::uint64_t size) {
    MediaFacts facts;
    if (size == 0) {
        facts.unreadable = "the file is empty";
        return facts;
    }
    ByteSource source(read, size);
    const std::string head = source.upTo(0, 192);
    if (head.empty()) {
        facts.unreadable = source.why();
        return facts;
    }
    if (isIsoBox(head)) {
        probeIsoMedia(source, facts);
    } else if (head.size() >= 4 && head.substr(0, 4) == "\x1A\x45\xDF\xA3") {
        probeMatroska(source, facts);
    } else if (head.size() >= 4 && head.substr(0, 4) == "OggS") {
        probeOgg(source, facts);
    } else if (!probeImage(source, head, facts)) {
        facts.container = otherFormat(head);
        if (facts.container.empty()) facts.unreadable = "it is not a video or picture format this server knows";
    }
    // Infinity, or 2^63 granules, is no length a TV can show: better none than six million years.
    if (facts.durationSeconds && !plausibleDuration(*facts.durationSeconds)) facts.durationSeconds.reset();
    return facts;
}

MediaFacts probeHeldFile(const HeldFolder& folder, std::string_view name) {
    auto file = folder.openFile(name);
    auto size = file ? file->size() : Result<std::uint64_t>(0);
    if (!file || !size) {
        MediaFacts facts;
        facts.unreadable = "the file cannot be opened";
        return facts;
    }
    return probeMedia([&file](std::uint64_t offset, std::span<char> out) { return file->readAt(offset, out); }, *size);
}

}  // namespace qms
