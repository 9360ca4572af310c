// schtasks.exe calls.
#include "install/task_scheduler.hpp"

#include "install/windows_text.hpp"
#include "process/command_line.hpp"
#include "support/text.hpp"

namespace qms {

ToolRun schtasks(std::string_view systemRoot, const std::vector<std::string>& arguments) {
    return runHidden(system32(systemRoot, "schtasks.exe"), arguments);
}

bool taskExists(std::string_view name, const SchtasksRunner& run) {
    return run({"/query", "/tn", std::string(name)}).status.has_value();
}

void stopTask(std::string_view name, const SchtasksRunner& run) { (void)run({"/end", "/tn", std::string(name)}); }

bool taskAbsent(std::string_view output) { return containsFold(output, "cannot find"); }

}  // namespace qms
