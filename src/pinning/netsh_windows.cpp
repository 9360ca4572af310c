// The netsh runs, every one System32's netsh.exe and without a window: the changing commands run
// as an administrator, so a netsh.exe found first on a search path a user can write to must never
// be the one started.
#include "process/process.hpp"
#include "process/command_line.hpp"
#include "network/network_windows.hpp"
#include "pinning/netsh.hpp"

namespace qms {

Status netsh(std::string_view systemRoot, const std::vector<std::string>& arguments) {
    ToolRun run = runHidden(system32(systemRoot, "netsh.exe"), arguments);
    if (!run.status) return std::unexpected(netshError(arguments, run.status.error(), run.output));
    return {};
}

namespace {
NetshRunner netshUnder(std::string_view systemRoot) {
    return [root = std::string(systemRoot)](const std::vector<std::string>& arguments) { return netsh(root, arguments); };
}
}  // namespace

Status winApplyStaticAddress(std::string_view systemRoot, const AdapterInfo& adapter, IPv4 address) {
    return applyStaticAddressWith(netshUnder(systemRoot), adapter, address);
}

Status winRevertToDHCP(std::string_view systemRoot, const AdapterInfo& adapter) {
    return revertToDHCPWith(netshUnder(systemRoot), adapter);
}

Status winEnsureFirewallRule(std::string_view systemRoot, std::int64_t port, std::string_view program) {
    return ensureFirewallRuleWith(netshUnder(systemRoot), port, program);
}

Status winRemoveFirewallRule(std::string_view systemRoot, std::int64_t port) {
    return removeFirewallRuleWith(netshUnder(systemRoot), port);
}

Status winRemoveProgramRules(std::string_view systemRoot, std::string_view program) {
    return removeProgramRulesWith(netshUnder(systemRoot), program);
}

Result<bool> winFirewallRulePresent(std::string_view systemRoot, std::int64_t port) {
    ToolRun run = runHidden(system32(systemRoot, "netsh.exe"), firewallQueryArguments());
    return firewallQueryAnswer(run.status, run.output, port);
}

}  // namespace qms
