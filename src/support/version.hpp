// The release this executable carries, fixed by the build.
#pragma once

#include <string_view>

#ifndef QMS_VERSION
#define QMS_VERSION "0.0.0-dev"
#endif

namespace qms {
inline constexpr std::string_view kVersion = QMS_VERSION;
}
