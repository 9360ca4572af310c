// Builds without Windows support keep the portable hook defaults.
#include "network/platform_binding.hpp"

namespace qms {
void bindPlatformHooks() {}
}  // namespace qms
