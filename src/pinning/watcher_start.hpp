// Starting the address watcher beside the server in the -run mode.
#pragma once

#include <string>

#include "network/hooks.hpp"
#include "support/logger.hpp"

namespace qms {
// Runs the watcher over `network` on a background task for the life of the process.
void startAddressWatcher(NetworkHooks network, const std::string& stateDir, LogFn logf);
}  // namespace qms
