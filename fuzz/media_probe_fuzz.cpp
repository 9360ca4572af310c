// Whatever bytes lie in the served folder under whatever name: the probe stays inside the file and
// its budget, gives the same answer twice, and every judgement is whole. The first byte also makes
// the file shrink while it is read, as a copy being replaced does; a file's one command comes
// once, after a colon, above the findings it also fixes.
#include "fuzz_support.hpp"
#include "media/judgement.hpp"
#include "media/probe.hpp"

#include <algorithm>
#include <cmath>
#include <string>

using namespace qms;

namespace {

struct Probe {
    MediaFacts facts;
    std::uint64_t read = 0;
};

Probe probe(std::string_view file, std::uint64_t declared) {
    Probe p;
    p.facts = probeMedia(
        [&](std::uint64_t offset, std::span<char> out) -> Result<std::size_t> {
            fuzz::require(offset <= declared && out.size() <= declared - offset, "reads stay inside the file's size");
            p.read += out.size();
            if (offset >= file.size()) return std::size_t(0);
            const std::size_t n = std::min<std::size_t>(out.size(), file.size() - offset);
            std::copy_n(file.data() + offset, n, out.data());
            return n;
        },
        declared);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input = fuzz::text(data + 1, size - 1);
    // The first byte: how many bytes the file lost after its size was taken (0 for none).
    const std::size_t lost = std::min<std::size_t>(data[0] & 0x3f, input.size());
    const std::string_view file = input.substr(0, input.size() - lost);
    const Probe first = probe(file, input.size());
    fuzz::require(first.read <= kProbeBudget, "a probe reads no more than its budget");
    const Probe again = probe(file, input.size());
    fuzz::require(first.facts.unreadable == again.facts.unreadable && first.facts.container == again.facts.container &&
                      first.facts.video == again.facts.video && first.facts.audio == again.facts.audio,
                  "the same bytes give the same facts");
    for (const char* extension : {".mp4", ".webm", ".ogg", ".mov", ".jpg", ".png", ".mp3", ".ts", ".heic", "", ".part", ".txt"}) {
        const Playability p = judgeMedia(first.facts, extension);
        fuzz::require((p.plays == Plays::yes) == p.notes.empty(), "a file that may not play says why");
        bool commandAbove = false;
        for (const PlayNote& n : p.notes) {
            fuzz::require(!n.reason.empty() && !n.fix.empty(), "each finding has a reason and a fix");
            const std::size_t command = std::min({n.fix.find("ffmpeg "), n.fix.find("magick "), n.fix.find("djxl ")});
            fuzz::require(command == std::string::npos || (!commandAbove && command >= 2 && n.fix.compare(command - 2, 2, ": ") == 0),
                          "one command for a file, after a colon");
            fuzz::require(n.fix != "The command above fixes this too" || commandAbove, "a command above what it fixes too");
            commandAbove = commandAbove || command != std::string::npos;
            fuzz::require(!n.fix.ends_with(" ") && !n.fix.ends_with(" in"), "each fix is a whole instruction");
            fuzz::require(n.plays <= p.plays, "no finding is worse than the judgement");
        }
        if (!first.facts.unreadable.empty() || first.facts.truncated || first.facts.zeroFilled) {
            fuzz::require(p.plays == Plays::no, "a file that cannot be read whole never plays");
        } else if (first.facts.container.empty()) {
            fuzz::require(p.plays == Plays::no, "bytes of no format known here never play");
        } else if (!first.facts.unfinished.empty()) {
            fuzz::require(p.plays == Plays::check, "a walk a limit ended is a check, never a verdict");
        }
    }
    if (first.facts.video && first.facts.image) {
        fuzz::require(first.facts.audioTracks == 0 && first.facts.videoTracks == 0, "a picture has no tracks");
    }
    if (first.facts.durationSeconds) {
        fuzz::require(std::isfinite(*first.facts.durationSeconds) && *first.facts.durationSeconds > 0, "a duration is a length");
    }
    (void)mediaSummary(first.facts);
    return 0;
}
