// The codec configuration records that containers carry (avcC, hvcC, av1C, vpcC, esds) and the
// first bytes of a VP9 frame: what each says of the profile, bit depth and chroma, or of the audio
// object type. Each reads a record the caller has in memory, and checks every length against it.
#pragma once

#include <string_view>

#include "media/media_facts.hpp"

namespace qms {

// An AVCDecoderConfigurationRecord: profile from its first sequence parameter set, chroma format
// and bit depth from that set (the record's own extension where the set cannot be read).
void readAvcConfig(std::string_view record, VideoFacts& video);
// An HEVCDecoderConfigurationRecord.
void readHevcConfig(std::string_view record, VideoFacts& video);
// An AV1CodecConfigurationRecord.
void readAv1Config(std::string_view record, VideoFacts& video);
// A VPCodecConfigurationRecord (the payload of vpcC after its version and flags).
void readVpConfig(std::string_view record, VideoFacts& video);
// A VP9 frame's uncompressed header: profile, bit depth and chroma of a key frame.
void readVp9Frame(std::string_view frame, VideoFacts& video);
// An MPEG-4 ES descriptor (the payload of esds after its version and flags): the codec its object
// type names (aac, mp3, mpeg4, mpeg2video, ...), and for AAC its profile. "" when it names none.
void readEsDescriptor(std::string_view descriptor, std::string& codec, std::string& aacProfile);

// "4:2:0" and the rest from a chroma_format_idc (0 to 3).
[[nodiscard]] const char* chromaName(unsigned chromaFormat);

}  // namespace qms
