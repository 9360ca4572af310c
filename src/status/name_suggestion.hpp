// The name staff probably meant, for a name the TVs asked for that is not in the folder.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qms {

// An existing name that `missing` was probably meant to be: the same when letter case, blanks
// against dashes and underscores, and the extension are ignored; otherwise the one at the smallest
// edit distance, if that is small for the name's length. "" when none is close.
[[nodiscard]] std::string suggestName(std::string_view missing, std::span<const std::string> names);

}  // namespace qms
