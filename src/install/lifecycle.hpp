// The one-shot lifecycle actions that the action chooser runs: install, boot install, uninstall,
// stop, start, and the elevated network setup.
#pragma once

#include "support/error.hpp"

namespace qms {

[[nodiscard]] Status doInstall();
[[nodiscard]] Status doInstallBoot();
[[nodiscard]] Status doUninstall();
void removeInstalledCopy();
[[nodiscard]] Status doStop();
[[nodiscard]] Status doStart();
// Reports only through its result file and the log.
void doNetSetup();
// True when the installer's net-setup request file exists and is fresh.
[[nodiscard]] bool freshNetSetupRequest();

}  // namespace qms
