// Running the system tools: hidden with captured output, or detached; ending stray copies of the
// program; copying the executable. One implementation per platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace qms {

struct ToolRun {
    std::string output;  // standard output and error together, in order, trimmed
    Status status;       // "exit status N" for a non-zero exit, or the failed start's error
};

// Runs `program` (a full path) with `arguments`, hidden and without a window, standard input the
// null device, and waits for it to end. The output comes back also beside an error.
[[nodiscard]] ToolRun runHidden(std::string_view program, const std::vector<std::string>& arguments);

// Starts System32's cmd.exe under `systemRoot` with `commandLine` verbatim, without a window (nor
// one for what it starts), and does not wait.
[[nodiscard]] Status startDetached(std::string_view systemRoot, std::string_view commandLine);

// Ends every other running copy of the program (both image names) with System32's taskkill under
// `systemRoot`; never this process.
void killStrays(std::string_view systemRoot);
// The taskkill arguments for one image name, sparing process `ownPid`.
[[nodiscard]] std::vector<std::string> killStrayArguments(std::string_view imageName, std::uint32_t ownPid);

// Copies a file byte for byte, creating (mode 0755) or truncating the destination; no temporary
// file, so an interrupted copy leaves a partial destination that the next attempt overwrites.
[[nodiscard]] Status copyFile(std::string_view source, std::string_view destination);

}  // namespace qms
