// The one-shot lifecycle actions that the action chooser runs: install, boot install, uninstall,
// stop and start. (The elevated network setup is pinning/net_setup.hpp.)
#pragma once

#include "support/error.hpp"

namespace qms {

[[nodiscard]] Status doInstall();
[[nodiscard]] Status doInstallBoot();
[[nodiscard]] Status doUninstall();
void removeInstalledCopy();
[[nodiscard]] Status doStop();
[[nodiscard]] Status doStart();

}  // namespace qms
