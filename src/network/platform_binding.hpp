// Start-up binding of the network hooks to this platform's implementations.
#pragma once

namespace qms {
// Called once at start-up, before any task starts. Builds without Windows support keep the
// portable defaults.
void bindPlatformHooks();
}  // namespace qms
