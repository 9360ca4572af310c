// Frame headers of MPEG audio and ADTS, and ID3 tags' lengths, from any bytes: what a header gives is
// always within the standards' tables, and never asks a reader to stay in place.
#include "fuzz_support.hpp"
#include "media/mpeg_audio.hpp"

#include <string_view>

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view b = fuzz::text(data, size);
    if (auto f = readMpegAudioHeader(b)) {
        fuzz::require(f->layer >= 1 && f->layer <= 3, "a layer is 1, 2 or 3");
        fuzz::require(f->sampleRate >= 8000 && f->sampleRate <= 48000, "a sample rate is one of the tables'");
        fuzz::require(f->bitrateKbps >= 8 && f->bitrateKbps <= 448, "a bit rate is one of the tables'");
        fuzz::require(f->length >= 24 && f->length <= 2881, "a frame is longer than its header and shorter than 2882 bytes");
        fuzz::require(f->codec() == "mp1" || f->codec() == "mp2" || f->codec() == "mp3", "the codec is named as ffprobe names it");
        fuzz::require(f->notAllowed().empty() || (f->layer == 2 && f->mpeg1), "only MPEG-1 layer 2 ties its rates to its channels");
    }
    if (auto a = readAdtsHeader(b)) {
        fuzz::require(a->length > 7 && a->length < 8192, "an ADTS frame is longer than its header and fits 13 bits");
        fuzz::require(a->sampleRate >= 7350 && a->sampleRate <= 96000, "an ADTS sample rate is one of the table's");
    }
    const std::uint64_t tag = id3v2Length(b);
    fuzz::require(tag == 0 || (tag >= 10 && tag <= 10 + (std::uint64_t(1) << 28) + 10), "a tag's length is its header's and its size");
    return 0;
}
