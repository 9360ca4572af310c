// Which reader a file needs, from its first bytes.
#include "media/probe.hpp"

#include <algorithm>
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

// How much of a file's start the format is known from: three transport stream packets of 192
// bytes, or an SVG's first element after its XML declaration.
constexpr std::size_t kHeadBytes = 512;

// Formats that are recognised only to be named: no TV plays them from a web address.
std::string otherFormat(std::string_view head) {
    if (head.size() >= 3 && head.substr(0, 3) == "FLV") return "flv";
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
    const std::string head = source.upTo(0, kHeadBytes);
    if (head.empty()) {
        facts.unreadable = source.why();
        return facts;
    }
    if (std::all_of(head.begin(), head.end(), [](char c) { return c == 0; })) {
        // No format starts with this many zeros: a copy that reserved the whole size first.
        facts.zeroFilled = true;
        return facts;
    }
    if (head.starts_with(std::string_view("\0\0\0\x0CJXL ", 8))) {
        probeJpegXl(source, head, facts);
    } else if (isIsoBox(head)) {
        probeIsoMedia(source, facts);
    } else if (head.size() >= 4 && head.substr(0, 4) == "\x1A\x45\xDF\xA3") {
        probeMatroska(source, facts);
    } else if (head.size() >= 4 && head.substr(0, 4) == "OggS") {
        probeOgg(source, facts);
    } else if (!probeImage(source, head, facts) && !probeRiff(source, head, facts) && !probeJpegXl(source, head, facts) &&
               !probeMpegStream(source, head, facts) && !probeSoundFile(source, head, facts)) {
        // What is left unknown has no container and no fault: no format this server knows.
        facts.container = otherFormat(head);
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
