// Start-up binding of the Windows network operations into the hooks.
#include "network/platform_binding.hpp"

namespace qms {
void bindPlatformHooks() {}
}  // namespace qms
