// Whether Windows' firewall lets the TVs reach the port, decided from what the firewall itself
// holds rather than from a tool's text. The policy-wide settings decide first (another firewall
// that took over, the firewall off, "block all incoming connections", a Group Policy that ignores
// the PC's own rules); then the inbound rules, where a block rule beats every allow rule and a
// rule counts only while it is enabled and for the network that matters; then the default action
// for what no rule covers. The network that matters is the one of the adapter the TVs reach the
// server on: several can be current at once. The Windows binding copies the facts out; the
// decision is here, tested on made-up lists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qms {

// NET_FW_PROFILE_TYPE2 bits.
inline constexpr std::uint32_t kProfileDomain = 1, kProfilePrivate = 2, kProfilePublic = 4;

// One inbound rule as the firewall holds it (INetFwRule).
struct FirewallRule {
    std::string name;
    bool enabled = true;
    bool allow = true;             // NET_FW_ACTION_ALLOW; else a block rule
    std::uint32_t profiles = 0;    // NET_FW_PROFILE_TYPE2 bits; 0x7fffffff for all
    std::int32_t protocol = 256;   // 6 TCP, 17 UDP, 256 any
    std::string localPorts = "*";  // "*", "9111", "80,443", "9000-9200" (empty: any)
    std::string application;       // the program's path as stored (it may hold %ProgramFiles% and
                                   // the like); empty for any program
};

// LocalPolicyModifyState (NET_FW_MODIFY_STATE): whether a rule added on this PC takes effect in the
// current profile.
enum class FirewallModifyState {
    ok,              // it does
    groupPolicy,     // no: a Group Policy controls the profile and ignores the PC's own rules
    inboundBlocked,  // no: unsolicited inbound traffic is not allowed at all
};

struct FirewallFacts {
    std::uint32_t currentProfiles = 0;  // the profiles of the networks the PC is on now
    std::uint32_t enabledProfiles = 0;  // the profiles the firewall is on for
    std::vector<FirewallRule> inbound;
    std::uint32_t blockAllProfiles = 0;      // profiles with BlockAllInboundTraffic: every allow rule ignored
    std::uint32_t defaultAllowProfiles = 0;  // profiles whose DefaultInboundAction is allow
    FirewallModifyState modifyState = FirewallModifyState::ok;
    // The display names of the other firewalls registered with Windows (INetFwProducts) for the
    // firewall rule category: Windows' own firewall no longer decides.
    std::vector<std::string> takenOverBy;
    // The profile of the network the clinic adapter is on (NET_FW_PROFILE_TYPE2 bits, as its
    // network category gives it), when that could be learnt; else every current profile counts.
    std::optional<std::uint32_t> clinicProfiles;
};

enum class FirewallVerdict {
    open,               // an enabled allow rule for the port (or the program) in force
    firewallOff,        // the firewall is off for the network that matters: nothing is filtered
    noRule,             // no rule lets the port in
    blockedForProgram,  // an enabled block rule for this program (Windows' own, after its alert)
    blockedByRule,      // another enabled block rule that covers the port
    ruleNotInForce,     // an allow rule exists, but it is disabled or for another profile
    // Additions, the policy-wide settings:
    takenOver,          // another firewall registered with Windows decides (`product`)
    blockAllInbound,    // "block all incoming connections" for the network: every allow rule ignored
    groupPolicy,        // a Group Policy ignores the PC's own rules: the network setup's rule has no effect
    allowedByDefault,   // no rule blocks the port and the default for incoming connections is allow
};

struct FirewallFinding {
    FirewallVerdict verdict = FirewallVerdict::noRule;
    std::string rule;  // the rule that decided, when one did
    // The profiles judged (NET_FW_PROFILE_TYPE2 bits), and whether they are the clinic adapter's
    // network's (true) or, that being unknown, every current one's (false).
    std::uint32_t profiles = 0;
    bool clinicAdapter = false;
    std::string product;  // the other firewall, for takenOver
    [[nodiscard]] bool letsIn() const {
        return verdict == FirewallVerdict::open || verdict == FirewallVerdict::firewallOff ||
               verdict == FirewallVerdict::allowedByDefault;
    }
    // False where Windows' firewall cannot tell: another firewall or a Group Policy decides.
    [[nodiscard]] bool decided() const {
        return verdict != FirewallVerdict::takenOver && verdict != FirewallVerdict::groupPolicy;
    }
};

// How the program paths of rules are read and compared. Windows expands the environment forms of a
// rule's path (%ProgramFiles%, %LOCALAPPDATA%) and compares paths ordinally, ignoring case by its
// upper-case table (CompareStringOrdinal). The portable form expands nothing and compares with
// ordinalEqualIgnoreCase; the Windows binding passes the system's own calls.
struct ProgramPaths {
    std::function<std::string(std::string_view path)> expand;
    std::function<bool(std::string_view a, std::string_view b)> same;
};
[[nodiscard]] ProgramPaths portableProgramPaths();

// True when a rule's local ports ("*", "Any", "9111", "80,443", "9000-9200", or several of those)
// take in `port`.
[[nodiscard]] bool portListHas(std::string_view ports, std::int64_t port);

// The profile bit of an NLM_NETWORK_CATEGORY (0 public, 1 private, 2 domain authenticated); 0 for
// another value.
[[nodiscard]] std::uint32_t profileOfCategory(std::int32_t category);
// "Domain", "Private", "Public", joined by ", " in that order; "" for none.
[[nodiscard]] std::string profileNames(std::uint32_t profiles);

// A firewall registered with Windows (INetFwProduct): its display name and the rule categories it
// took over (NET_FW_RULE_CATEGORY: 0 boot, 1 stealth, 2 firewall, 3 connection security).
struct FirewallProduct {
    std::string name;
    std::vector<std::int32_t> categories;
};
// The names of those that took over the firewall rules (category 2), in order (a name may be
// empty; one longer than 120 bytes is cut there, at a character's start, and ends in "…").
[[nodiscard]] std::vector<std::string> firewallsTakingOver(const std::vector<FirewallProduct>& products);

// One network connection as the Network List Manager holds it (INetworkConnection): the adapter it
// runs over (the interface's GUID, 16 bytes), whether it is connected, and its network's category.
struct NetworkConnectionFacts {
    std::array<std::uint8_t, 16> adapterId{};
    bool connected = false;
    std::int32_t category = -1;
};
// The profiles of the connected networks over `adapter` (one, in practice; several are joined);
// nothing when none is connected over it or none has a known category.
[[nodiscard]] std::optional<std::uint32_t> profilesOfAdapter(const std::vector<NetworkConnectionFacts>& connections,
                                                             const std::array<std::uint8_t, 16>& adapter);

// Whether TCP `port` of `program` (its full path) is let in. The profiles that matter are the
// clinic adapter's when known (and not empty), else every current one.
[[nodiscard]] FirewallFinding judgeFirewall(const FirewallFacts& facts, std::int64_t port, std::string_view program,
                                            const ProgramPaths& paths = portableProgramPaths());

}  // namespace qms
