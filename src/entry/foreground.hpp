// The serve action: the foreground run, with the log file and the address watcher in -run mode.
#pragma once

#include <string>

namespace qms {

// The usage banner and the flag listing, as one text.
[[nodiscard]] std::string usageText();
// Writes usageText() to standard error.
void usage();

// Serves the resolved folder. Returns the process's exit status: 2 when there is no folder to
// serve, 1 when the server cannot start or its listener fails (the error logged as the last line).
[[nodiscard]] int serveForeground();

}  // namespace qms
