// Hostile files and names against the judgement: sizes a header may give that overflow its
// arithmetic, and names whose text would act on the page rather than show.
#include <gtest/gtest.h>

#include "media/judgement.hpp"
#include "media/probe.hpp"
#include "media/probe_test_files.hpp"

namespace qms {
namespace {

using namespace qms::test;

std::string avifOfSize(std::uint32_t width, std::uint32_t height) {
    return box("ftyp", std::string("avif") + be32s(0) + "mif1avif") +
           fullBox("meta", box("iprp", box("ipco", fullBox("ispe", be32s(width) + be32s(height)))));
}

// Four bytes a pixel of 2^31 × 2^31 is 2^64: counted in 64 bits it wraps to 0, and the largest
// picture there is reads as one that may merely show slowly.
TEST(HostileJudgement, PictureSizesThatWrapSixtyFourBitsAreTooLarge) {
    const struct { std::uint32_t width, height; } sizes[] = {{0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u}, {0x80000000u, 0xC0000000u}};
    for (const auto& s : sizes) {
        const MediaFacts f = probeBytes(avifOfSize(s.width, s.height));
        ASSERT_TRUE(f.video);
        EXPECT_EQ(f.video->width, s.width);
        const Playability p = judgeMedia(f, ".avif");
        EXPECT_EQ(p.plays, Plays::no) << s.width << "x" << s.height << ": " << p.notes.front().reason;
    }
}

// A name's ending is quoted in the reason ("it is really a PNG picture named .gnp"): a direction
// mark or a control character there turns or hides the text on the page and in /status.json, as
// the TVs' missing names no longer can (they show as <U+202E>).
TEST(HostileJudgement, ANamesEndingQuotedInAReasonCannotTurnTheText) {
    const std::string png = raw("\x89PNG\r\n\x1a\n") + be32s(13) + "IHDR" + be32s(10) + be32s(10) + raw("\x08\x02\0\0\0") + be32s(0);
    const MediaFacts f = probeBytes(png);
    for (const std::string& extension : {std::string(".\u202Egnp"), std::string(".mp4\u2066"), std::string(".mp4\x1B[31m")}) {
        const Playability p = judgeMedia(f, extension);
        ASSERT_FALSE(p.notes.empty());
        for (const PlayNote& n : p.notes) {
            for (const std::string_view acting : {"\u202E", "\u2066", "\x1B"}) {
                EXPECT_EQ(n.reason.find(acting), std::string::npos) << n.reason;
                EXPECT_EQ(n.fix.find(acting), std::string::npos) << n.fix;
            }
        }
    }
}

}  // namespace
}  // namespace qms
