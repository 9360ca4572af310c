// The Windows bodies of the network hooks and the firewall rule (platformNetworkHooks). Declared
// here for the binding and the Windows tests; defined in *_windows.cpp files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "network/adapter_discovery.hpp"
#include "network/hooks.hpp"

struct _IP_ADAPTER_ADDRESSES_LH;

namespace qms {

[[nodiscard]] Result<AdapterInfo> winDiscoverClinicAdapter();
// The record for one entry of the GetAdaptersAddresses list, when it is up and carries `address`.
[[nodiscard]] std::optional<AdapterInfo> adapterFromAA(const _IP_ADAPTER_ADDRESSES_LH* entry, IPv4 address);
// The list entry copied field by field.
[[nodiscard]] AdapterEntry entryFromAA(const _IP_ADAPTER_ADDRESSES_LH* entry);
[[nodiscard]] Result<std::string> winARPProbe(IPv4 address);
// What Windows' firewall holds for TCP `port` and this program, judged; an error when the firewall
// cannot be asked (Wine answers E_NOTIMPL).
[[nodiscard]] Result<FirewallFinding> winFirewallCheck(std::int64_t port);
// The same for `program` (its full path), another executable than this one: the installer asks
// for the installed copy, which the rule names.
[[nodiscard]] Result<FirewallFinding> winFirewallCheckFor(std::int64_t port, std::string_view program);
// The profile of the clinic adapter's network (NET_FW_PROFILE_TYPE2 bits), from the Network List
// Manager; nothing when the adapter, its GUID or its network cannot be had. Needs COM on the thread.
[[nodiscard]] std::optional<std::uint32_t> winClinicAdapterProfiles();
// Rule paths as Windows reads them: winExpandEnvironment, then CompareStringOrdinal ignoring case.
[[nodiscard]] ProgramPaths windowsProgramPaths();
// ExpandEnvironmentStringsW for this process's account: each %name% that is set replaced by its
// value (names in any case), any other left as written; the text as given if the call fails.
[[nodiscard]] std::string winExpandEnvironment(std::string_view text);
// GetUnicastIpAddressEntry for `address` on the interface, read as addressDadStateFromRow reads it.
[[nodiscard]] Result<std::optional<std::uint32_t>> winAddressDadState(std::int64_t ifaceIndex, IPv4 address);
// FlushIpNetTable2 for the adapter's IPv4 neighbours: SendARP answers from that cache where it can.
[[nodiscard]] Status winFlushNeighbours(const AdapterInfo& adapter);
// SendARP as winARPProbe calls it (destination, source, buffer, length in and out); tests pass
// their own to see the arguments and script the answer.
using SendArpFn = std::function<unsigned long(unsigned long destination, unsigned long source, void* mac,
                                              unsigned long* length)>;
[[nodiscard]] Result<std::string> winARPProbeWith(const SendArpFn& sendARP, IPv4 address);

// System32's netsh under `systemRoot`, run once; "netsh <args>: <cause> (<output>)" on failure.
// Each call below runs it so.
[[nodiscard]] Status netsh(std::string_view systemRoot, const std::vector<std::string>& arguments);
[[nodiscard]] Status winApplyStaticAddress(std::string_view systemRoot, const AdapterInfo& adapter, IPv4 address);
[[nodiscard]] Status winRevertToDHCP(std::string_view systemRoot, const AdapterInfo& adapter);
// The inbound rule for TCP `port` and `program` alone (ensureFirewallRuleWith).
[[nodiscard]] Status winEnsureFirewallRule(std::string_view systemRoot, std::int64_t port, std::string_view program);
// Removes the inbound rule of this program's name for TCP `port` (removeFirewallRuleWith).
[[nodiscard]] Status winRemoveFirewallRule(std::string_view systemRoot, std::int64_t port);
// Removes the inbound rules made for `program` (removeProgramRulesWith).
[[nodiscard]] Status winRemoveProgramRules(std::string_view systemRoot, std::string_view program);
// Never an error: a query that fails to run or exits non-zero counts as "not present".
[[nodiscard]] Result<bool> winFirewallRulePresent(std::string_view systemRoot, std::int64_t port);

}  // namespace qms
