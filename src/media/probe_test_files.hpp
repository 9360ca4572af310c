// Media files built by hand for the probe's tests: ISO boxes, Matroska elements, Ogg pages, and
// a file served from memory that counts what the probe reads of it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "media/probe.hpp"

namespace qms::test {

inline std::string be16s(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
inline std::string be32s(std::uint32_t v) { return be16s(v >> 16) + be16s(v); }
inline std::string be64s(std::uint64_t v) { return be32s(static_cast<std::uint32_t>(v >> 32)) + be32s(static_cast<std::uint32_t>(v)); }
inline std::string le32s(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
inline std::string le64s(std::uint64_t v) { return le32s(static_cast<std::uint32_t>(v)) + le32s(static_cast<std::uint32_t>(v >> 32)); }

// ISO base media boxes.
inline std::string box(std::string_view type, std::string_view payload) {
    return be32s(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}
inline std::string fullBox(std::string_view type, std::string_view payload, std::uint8_t version = 0) {
    return box(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + std::string(payload));
}

// x264's parameter sets for 640×360 Constrained Baseline: 368 rows less 8 cropped.
inline const std::string kSps640x360("\x67\x42\xC0\x16\xDA\x02\x80\xBF\xE5\xC0\x44\x00\x00\x03\x00\x04\x00\x00\x03\x00\x50\x3C\x58\xBA\x80", 25);
inline std::string avcRecord(std::string_view sps = kSps640x360) {
    return std::string("\x01\x42\xC0\x16\xFF\xE1", 6) + be16s(static_cast<std::uint32_t>(sps.size())) + std::string(sps) +
           std::string("\x01\x00\x04\x68\xCE\x0F\xC8", 7);
}

// One H.264 track, numbered 1, in a media time scale of 1000; `entryTail` ends its sample entry, and
// `tables` (chunk offsets, say) follow the description in its sample table.
inline std::string videoTrack(std::string_view avcC = avcRecord(), std::string_view entryTail = "", std::string_view tables = "") {
    std::string visual(78, '\0');
    visual[24] = '\x02', visual[25] = '\x80';  // width 640
    visual[26] = '\x01', visual[27] = '\x68';  // height 360
    const std::string stsd = fullBox("stsd", be32s(1) + box("avc1", visual + box("avcC", avcC) + std::string(entryTail)));
    const std::string hdlr = fullBox("hdlr", std::string(4, '\0') + "vide" + std::string(12, '\0'));
    const std::string tkhd = fullBox("tkhd", be32s(0) + be32s(0) + be32s(1) + std::string(68, '\0'));
    const std::string mdhd = fullBox("mdhd", be32s(0) + be32s(0) + be32s(1000) + be32s(0) + std::string(4, '\0'));
    return box("trak", tkhd + box("mdia", mdhd + hdlr + box("minf", box("stbl", stsd + std::string(tables)))));
}

// A movie index with that track, `milliseconds` long (0: not said), and `extra` boxes after it.
inline std::string movieIndex(std::uint32_t milliseconds = 2000, std::string_view track = videoTrack(), std::string_view extra = "") {
    const std::string mvhd = fullBox("mvhd", be32s(0) + be32s(0) + be32s(1000) + be32s(milliseconds) + std::string(80, '\0'));
    return box("moov", mvhd + std::string(track) + std::string(extra));
}
inline const std::string kFtyp = box("ftyp", std::string("isom") + be32s(512) + "isomiso2avc1mp41");

// A chunk offset box (stco) of the given offsets.
inline std::string chunkOffsets(std::initializer_list<std::uint32_t> offsets) {
    std::string entries;
    for (std::uint32_t o : offsets) entries += be32s(o);
    return fullBox("stco", be32s(static_cast<std::uint32_t>(offsets.size())) + entries);
}

// Matroska elements: the ID's bytes as written, and an eight-byte size.
inline std::string element(std::uint32_t id, std::string_view content) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0) out += static_cast<char>(id >> shift);
    }
    return out + "\x01" + be64s(content.size()).substr(1) + std::string(content);
}
inline std::string uintElement(std::uint32_t id, std::uint64_t v) { return element(id, be64s(v)); }
inline std::string floatElement(std::uint32_t id, double v) { return element(id, be64s(std::bit_cast<std::uint64_t>(v))); }
inline std::string ebmlHeader(std::string_view docType) { return element(0x1A45DFA3, element(0x4282, docType)); }
inline std::string videoTrackEntry(std::string_view codecId, std::uint64_t width, std::uint64_t height, std::string_view more = "") {
    return element(0xAE, uintElement(0xD7, 1) + uintElement(0x83, 1) + element(0x86, codecId) +
                             element(0xE0, uintElement(0xB0, width) + uintElement(0xBA, height)) + std::string(more));
}
// A WebM of `seconds` with the given tracks and one cluster.
inline std::string webm(std::string_view trackEntries, double seconds = 2, std::string_view docType = "webm") {
    const std::string info = element(0x1549A966, uintElement(0x2AD7B1, 1000000) + floatElement(0x4489, seconds * 1000));
    const std::string cluster = element(0x1F43B675, uintElement(0xE7, 0) + element(0xA3, std::string("\x81\x00\x00\x80", 4) + "frame"));
    return ebmlHeader(docType) + element(0x18538067, info + element(0x1654AE6B, trackEntries) + cluster);
}

// An Ogg page of one stream holding `packet` whole.
inline std::string oggPage(std::uint32_t serial, std::string_view packet, std::uint64_t granule = 0, bool first = true,
                           std::uint8_t version = 0) {
    std::string table;
    std::size_t left = packet.size();
    do {
        const std::size_t lace = std::min<std::size_t>(left, 255);
        table += static_cast<char>(lace);
        left -= lace;
        if (lace < 255) break;
    } while (true);
    return "OggS" + std::string(1, static_cast<char>(version)) + std::string(1, first ? '\x02' : '\x00') + le64s(granule) +
           le32s(serial) + le32s(0) + le32s(0) + std::string(1, static_cast<char>(table.size())) + table + std::string(packet);
}

// The facts of `bytes`, served as a file of `size` bytes (its own length by default).
inline MediaFacts probeBytes(const std::string& bytes, std::uint64_t size = ~std::uint64_t(0), std::uint64_t* read = nullptr) {
    if (size == ~std::uint64_t(0)) size = bytes.size();
    return probeMedia(
        [&bytes, read](std::uint64_t offset, std::span<char> out) -> Result<std::size_t> {
            if (read) *read += out.size();
            if (offset >= bytes.size()) return std::size_t(0);
            const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - offset);
            std::copy_n(bytes.data() + offset, n, out.data());
            return n;
        },
        size);
}

}  // namespace qms::test
