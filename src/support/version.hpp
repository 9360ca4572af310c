// The release this executable carries: scripts/version.sh's answer when it was built ("0.9.0" on
// a release tag, "0.9.0+3.gabc1234" after it, the project's version without a tag).
#pragma once

#include <string_view>

namespace qms {
extern const std::string_view kVersion;
}
