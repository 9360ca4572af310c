// The netsh runs, every one System32's netsh.exe and without a window: the changing commands run
// as an administrator, so a netsh.exe found first on a search path a user can write to must never
// be the one started.
#include "process/process.hpp"
#include "process/command_line.hpp"
#include "network/network_windows.hpp"
#include "pinning/netsh.hpp"

namespace qms {

Status netsh(const std::vector<std::string>& arguments) {
    ToolRun run = runHidden(system32("netsh.exe"), arguments);
    if (!run.status) return std::unexpected(netshError(arguments, run.status.error(), run.output));
    return {};
}

Status winApplyStaticAddress(const AdapterInfo& adapter, IPv4 address) { return applyStaticAddressWith(netsh, adapter, address); }

Status winRevertToDHCP(const AdapterInfo& adapter) { return revertToDHCPWith(netsh, adapter); }

Status winEnsureFirewallRule(std::int64_t port) { return ensureFirewallRuleWith(netsh, port); }

Status winRemoveProgramRules(std::string_view program) { return removeProgramRulesWith(netsh, program); }

Result<bool> winFirewallRulePresent(std::int64_t port) {
    ToolRun run = runHidden(system32("netsh.exe"), firewallQueryArguments());
    if (!run.status) return false;
    return firewallQueryShowsPort(run.output, port);
}

}  // namespace qms
