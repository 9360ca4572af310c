// The media probe: what a file is made of, read from its structure with a few positioned reads
// (headers, and the few index boxes that describe tracks), never its media data. Every file is
// hostile input: each size is checked against its parent and the file, depths, counts and the
// bytes read are bounded, and a file that shrinks or grows meanwhile is judged, not trusted.
#pragma once

#include <cstdint>
#include <string_view>

#include "media/byte_source.hpp"
#include "media/media_facts.hpp"
#include "support/held_folder.hpp"

namespace qms {

// The facts of the `size` bytes that `read` gives, their format found from their first bytes
// (whatever the file's name says). Never fails: what cannot be read is `unreadable`.
[[nodiscard]] MediaFacts probeMedia(const ReadAt& read, std::uint64_t size);
// The same for the file `name` of a held folder, opened through it (a link is not followed) and
// read with positioned reads of exactly what the readers ask for.
[[nodiscard]] MediaFacts probeHeldFile(const HeldFolder& folder, std::string_view name);

}  // namespace qms
