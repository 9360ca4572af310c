// This platform's network operations, for main to hand down.
#pragma once

#include "network/hooks.hpp"
#include "support/settings.hpp"

namespace qms {
// The portable defaults with what this platform offers in their place. Its arpProbe answers
// within kArpTimeout (3 s), whatever the network does; its tools are System32's under
// `places.systemRoot`.
[[nodiscard]] NetworkHooks platformNetworkHooks(const Places& places);
}  // namespace qms
