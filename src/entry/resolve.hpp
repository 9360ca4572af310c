// From the parsed flags to the plain values the actions take: the one place where a flag that
// was left out falls back to its default.
#pragma once

#include "entry/flags.hpp"
#include "pinning/net_setup.hpp"
#include "support/settings.hpp"

namespace qms {

// -dir, -port, -bind, -statedir, -logdir and -no-pin with `places` for what they leave out.
[[nodiscard]] Settings resolveSettings(const Flags& flags, const Places& places);

// What the command line named for the elevated network setup; the fields it left out stay empty.
// The reverse of netSetupArguments.
[[nodiscard]] NetSetupCommand netSetupCommand(const Flags& flags);

}  // namespace qms
