// This platform's network operations, for main to hand down.
#pragma once

#include "network/hooks.hpp"

namespace qms {
// The portable defaults with what this platform offers in their place. Its arpProbe answers
// within kArpTimeout (3 s), whatever the network does.
[[nodiscard]] NetworkHooks platformNetworkHooks();
}  // namespace qms
