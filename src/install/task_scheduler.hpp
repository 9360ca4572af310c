// Registering and controlling scheduled tasks through System32's schtasks.exe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "process/process.hpp"

namespace qms {

// Runs schtasks.exe hidden with the arguments; the trimmed output and "exit status N" on failure.
[[nodiscard]] ToolRun schtasks(std::string_view systemRoot, const std::vector<std::string>& arguments);
// How the actions reach schtasks: the real tool, or a script in tests.
using SchtasksRunner = std::function<ToolRun(const std::vector<std::string>& arguments)>;

// True exactly when "/query /tn <name>" succeeds.
[[nodiscard]] bool taskExists(std::string_view name, const SchtasksRunner& run);
// "/end /tn <name>"; the outcome is ignored.
void stopTask(std::string_view name, const SchtasksRunner& run);
// True when the output says the task cannot be found (any letter case).
[[nodiscard]] bool taskAbsent(std::string_view output);

}  // namespace qms
