// The one compile-time fact about the target that portable code may branch on.
#pragma once

namespace qms {
#ifdef _WIN32
inline constexpr bool kIsWindows = true;
#else
inline constexpr bool kIsWindows = false;
#endif
}  // namespace qms
