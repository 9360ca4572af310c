// Starting the address watcher beside the server in the -run mode.
#pragma once

#include <string>

#include "support/logger.hpp"

namespace qms {
// Runs the watcher on a background task for the life of the process.
void startAddressWatcher(const std::string& stateDir, LogFn logf);
}  // namespace qms
