// The netsh runs: changing commands by plain name through the search path, the firewall query
// hidden from System32.
#include "process/process.hpp"
#include "process/command_line.hpp"
#include "network/network_windows.hpp"
#include "pinning/netsh.hpp"

namespace qms {

Status netsh(const std::vector<std::string>& arguments) {
    ToolRun run = runSearched("netsh", arguments);
    if (!run.status) return std::unexpected(netshError(arguments, run.status.error(), run.output));
    return {};
}

Status winApplyStaticAddress(const AdapterInfo& adapter, IPv4 address) { return applyStaticAddressWith(netsh, adapter, address); }

Status winRevertToDHCP(const AdapterInfo& adapter) { return revertToDHCPWith(netsh, adapter); }

Status winEnsureFirewallRule(std::int64_t port) { return ensureFirewallRuleWith(netsh, port); }

Result<bool> winFirewallRulePresent(std::int64_t port) {
    ToolRun run = runHidden(system32("netsh.exe"), firewallQueryArguments());
    if (!run.status) return false;
    return firewallQueryShowsPort(run.output, port);
}

}  // namespace qms
