// The five network operations behind pinning and the firewall check, as a value of replaceable
// functions. Each starts as a portable default that only fails; Windows binds all five, Linux the
// two that only read (adapter discovery and ARP). main takes this platform's once
// (platformNetworkHooks) and hands them to whatever uses them, and tests hand in their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "network/firewall.hpp"
#include "support/error.hpp"
#include "support/ip.hpp"

namespace qms {

// The adapter that carries this machine's LAN address, as discovery found it. Owned by the caller.
struct AdapterInfo {
    std::int64_t ifaceIndex = 0;  // the adapter's IPv4 interface index; commands address it by this
    std::string ifaceName;        // the friendly name people see; used only in messages
    IPv4 ip;                      // the LAN address it carries
    std::int64_t prefixLen = 0;   // 8 to 30 in a record that discovery hands out
    IPv4 gateway;                 // valid in a record that discovery hands out
    std::vector<IPv4> dns;        // IPv4 DNS servers in the system's order; may be empty
    std::string mac;              // MAC text ("00:1a:2b:3c:4d:5e"), empty when there is none
    // Whether the system found another device using `ip` (Windows' duplicate address detection);
    // nothing when it does not say, and an ARP probe has to tell.
    std::optional<bool> addressDuplicate;
};

// Bytes as two lower-case hex digits each, joined by ":"; no bytes give "".
[[nodiscard]] std::string formatMAC(std::span<const std::uint8_t> bytes);

// An ARP probe: the MAC text of whoever answers for the address. A device answered exactly when
// there is no error and the text is not empty.
using ArpProbe = std::function<Result<std::string>(IPv4 address)>;
[[nodiscard]] inline bool answered(const Result<std::string>& probe) { return probe && !probe->empty(); }

struct NetworkHooks {
    std::function<Result<AdapterInfo>()> discoverClinicAdapter;
    ArpProbe arpProbe;
    std::function<Status(const AdapterInfo& adapter, IPv4 address)> applyStaticAddress;
    std::function<Status(const AdapterInfo& adapter)> revertToDHCP;
    // Present or not; an error means the check itself failed (always so without Windows).
    std::function<Result<bool>(std::int64_t port)> firewallRulePresent;
    // What the firewall itself holds for the port and this program, judged (judgeFirewall); an
    // error when it cannot be asked (always so without Windows, and under Wine), and the callers
    // fall back on firewallRulePresent.
    std::function<Result<FirewallFinding>(std::int64_t port)> firewallCheck;
    // Forgets the hardware addresses the adapter has learnt (the ARP cache), so the next probe
    // asks the network again. Windows answers SendARP from its cache where it can; the portable
    // default has nothing to forget and succeeds.
    std::function<Status(const AdapterInfo& adapter)> flushNeighbours;
    // The system's own row for `address` on the interface (GetUnicastIpAddressEntry): its duplicate
    // address detection state (IP_DAD_STATE, see duplicateFromDadState), or nothing when that
    // interface does not carry the address. An error when it cannot be asked (always so without
    // Windows), and callers fall back on the adapter record's addressDuplicate.
    std::function<Result<std::optional<std::uint32_t>>(std::int64_t ifaceIndex, IPv4 address)> addressDadState;
};

// What the firewall says of the port: its own answer (firewallCheck) where it can be had; else the
// rule query's, as FirewallVerdict::open when the rule is there and noRule when it is not (no
// profiles, no rule name); an error, the rule query's, where neither can be asked. Asks each at
// most once.
[[nodiscard]] Result<FirewallFinding> askFirewall(const NetworkHooks& network, std::int64_t port);

// The portable defaults, each failing with "address pinning is not supported on this build" or
// "firewall check is not supported on this build".
[[nodiscard]] NetworkHooks portableNetworkHooks();

}  // namespace qms
