// The netsh command forms that change the adapter and the firewall, the firewall query, and their
// sequencing. Portable over a command runner; the Windows build runs the real netsh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "network/hooks.hpp"

namespace qms {

using NetshRunner = std::function<Status(const std::vector<std::string>& arguments)>;

inline constexpr std::string_view kFirewallRuleName = "name=Quorvela Media Server";

// "255.255.255.0" for 24; "bad prefix /N" outside 0 to 32.
[[nodiscard]] Result<std::string> dottedMask(std::int64_t bits);

// "netsh <arguments joined by blanks>: <cause> (<output>)", the cause as text.
[[nodiscard]] Error netshError(const std::vector<std::string>& arguments, const Error& cause, std::string_view output);

// The static address with the adapter's mask and gateway, then its DNS servers in order (the
// first as primary, the others at positions 2, 3, ...). Stops at the first failure; commands
// that succeeded stay in effect.
[[nodiscard]] Status applyStaticAddressWith(const NetshRunner& netsh, const AdapterInfo& adapter, IPv4 address);
// The address back to DHCP, then the DNS servers; a failed first command skips the second.
[[nodiscard]] Status revertToDHCPWith(const NetshRunner& netsh, const AdapterInfo& adapter);
// The inbound rule for TCP `port` and `program` alone, the full path of the executable that serves
// ("program=<path>", one argument after localport), so the opening serves no other program that
// binds the port. First the rules of this name for the port go (delete rule name=Quorvela Media
// Server dir=in protocol=TCP localport=<port>; its failure, as when there is none, is not one):
// an older version's names no program and would keep the port open to every program, and an
// earlier run's would only be doubled. Then the rule is added once. An empty `program` fails ("the
// path of this program cannot be determined") and runs nothing.
[[nodiscard]] Status ensureFirewallRuleWith(const NetshRunner& netsh, std::int64_t port, std::string_view program);
// netsh advfirewall firewall delete rule name=Quorvela Media Server dir=in protocol=TCP
// localport=<port>: the rule ensureFirewallRuleWith adds, by its name, and only for that port (a
// rule of the same name for another port, as an administrator's for the boot task may be, stays).
// Fails as netsh does, also when no such rule exists.
[[nodiscard]] Status removeFirewallRuleWith(const NetshRunner& netsh, std::int64_t port);
// netsh advfirewall firewall delete rule name=all dir=in program=<program>: the inbound rules made
// for the program itself (Windows makes them when its security question about the program is
// answered), block rules among them, which beat the port rule. This program's own port rule
// names the program too and goes with them: run it before ensureFirewallRuleWith, never after.
[[nodiscard]] Status removeProgramRulesWith(const NetshRunner& netsh, std::string_view program);

// The arguments of the firewall rule query.
[[nodiscard]] std::vector<std::string> firewallQueryArguments();
// A successful query names the port as a whole number somewhere in its output: its decimal text
// with no digit on either side, so a rule for 9111 or 8080 does not make 911 or 80 read open.
[[nodiscard]] bool firewallQueryShowsPort(std::string_view output, std::int64_t port);
// The rule query's answer from its run: `status` as runHidden gives it, which carries a system
// code only when netsh could not be started. A query that ran and exited non-zero found no rule
// (netsh exits 1 on "No rules match"); one that ran to success holds the rule when its output
// shows the port. A netsh that never ran says nothing about the rule: that is the error, so that
// no caller reads it as a rule that is not there.
[[nodiscard]] Result<bool> firewallQueryAnswer(const Status& status, std::string_view output, std::int64_t port);

}  // namespace qms
