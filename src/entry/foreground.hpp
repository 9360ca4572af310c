// The serve action: the foreground run, with the log file and the address watcher in -run mode.
#pragma once

#include <string>

#include "network/hooks.hpp"
#include "support/settings.hpp"

namespace qms {

// The usage banner and the flag listing, as one text.
[[nodiscard]] std::string usageText();
// Writes usageText() to standard error.
void usage();

// Serves settings.serveDir, learning about the network through `network`. `asTask` is the -run of
// the installed tasks: it logs to a file (in settings.logDir, else the default log folder, when
// that is safe to write into; else next to its state: log_place.hpp) and watches the pinned
// address. Returns the
// process's exit status: 2 when there is no folder to serve, 1 when the server cannot start or its
// listener fails (the error logged as the last line).
[[nodiscard]] int serveForeground(const Settings& settings, bool asTask, const NetworkHooks& network);

}  // namespace qms
