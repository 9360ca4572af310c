// Whether a file will play on the waiting-room TVs, from its facts and its name's extension: plays,
// check, or won't play, each finding with a reason a receptionist understands and a fix for IT.
// The table is the clinic guide's (docs/clinic-guide.md, "Will it play on the TV?").
#pragma once

#include <string>
#include <string_view>

#include "media/media_facts.hpp"

namespace qms {

// `extension` as served, lower case with its dot (".mp4"), or "" for a name without one. What the
// bytes are decides first; a name that does not fit them adds its own finding. The worst finding
// decides. Of findings as bad as each other, the one whose fix fixes the rest comes first; one
// command fixes everything a command can, given on the first finding it fixes, and each later one
// says "The command above fixes this too".
[[nodiscard]] Playability judgeMedia(const MediaFacts& facts, std::string_view extension);

// Whether `extension` (as judgeMedia takes it) is one that copies and downloads still under way
// write under: ".part", ".crdownload", ".tmp", ...
[[nodiscard]] bool isInProgressName(std::string_view extension);

// How staff read the facts: "H.264 1920×1080 · AAC · 0:45", "PNG 800×600"; "" when nothing is known.
[[nodiscard]] std::string mediaSummary(const MediaFacts& facts);

}  // namespace qms
