// The codec configuration records that containers carry (avcC, hvcC, av1C, vpcC, esds) and the
// first bytes of a VP9 frame: what each says of the profile, bit depth and chroma, or of the audio
// object type. Each reads a record the caller has in memory, and checks every length against it.
#pragma once

#include <string_view>

#include "media/media_facts.hpp"

namespace qms {

// An AVCDecoderConfigurationRecord: the profile, and from its first sequence parameter set the
// chroma format, bit depth and picture size (after cropping), as a decoder reads them. False when
// the record is cut short or that set does not parse: no decoder would start.
[[nodiscard]] bool readAvcConfig(std::string_view record, VideoFacts& video);
// One H.264 sequence parameter set (its NAL header first, as it stands in a stream): the profile,
// chroma, bit depth and cropped picture size. False when it does not parse.
[[nodiscard]] bool readAvcSps(std::string_view nal, VideoFacts& video);
// An MPEG-1 or MPEG-2 video sequence header from its start code on, with what follows it: the
// picture size, and whether a sequence extension (MPEG-2) comes next. False when it is not one.
[[nodiscard]] bool readMpegVideoSequence(std::string_view bytes, VideoFacts& video);
// An HEVCDecoderConfigurationRecord.
void readHevcConfig(std::string_view record, VideoFacts& video);
// An AV1CodecConfigurationRecord.
void readAv1Config(std::string_view record, VideoFacts& video);
// A VPCodecConfigurationRecord (the payload of vpcC after its version and flags).
void readVpConfig(std::string_view record, VideoFacts& video);
// A VP9 frame's uncompressed header: profile, bit depth and chroma of a key frame.
void readVp9Frame(std::string_view frame, VideoFacts& video);
// An AAC AudioSpecificConfig's object type as ffprobe names the profile ("LC", "HE-AAC", ...);
// "" for another.
[[nodiscard]] std::string aacProfileName(unsigned objectType);

// An MPEG-4 ES descriptor (the payload of esds after its version and flags): the codec its object
// type names (aac, mp3, mpeg4, mpeg2video, ...), and for AAC its profile. "" when it names none.
void readEsDescriptor(std::string_view descriptor, std::string& codec, std::string& aacProfile);

// "4:2:0" and the rest from a chroma_format_idc (0 to 3).
[[nodiscard]] const char* chromaName(unsigned chromaFormat);
// The same from whether the colour is halved across (`x`) and down (`y`).
[[nodiscard]] const char* chromaOfSubsampling(bool x, bool y);

}  // namespace qms
