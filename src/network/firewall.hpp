// Whether Windows' firewall lets the TVs reach the port, decided from what the firewall itself
// holds (its current profiles, whether it is on, and its inbound rules) rather than from a tool's
// text: a block rule beats every allow rule, and a rule counts only while it is enabled and for a
// profile in force. The Windows binding copies the rules out; the decision is here, tested on
// made-up lists.
#pragma once

#include <cstdint>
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
    std::string application;       // the program's full path; empty for any program
};

struct FirewallFacts {
    std::uint32_t currentProfiles = 0;  // the profiles of the networks the PC is on now
    std::uint32_t enabledProfiles = 0;  // of those, the ones the firewall is on for
    std::vector<FirewallRule> inbound;
};

enum class FirewallVerdict {
    open,               // an enabled allow rule for the port (or the program) in a current profile
    firewallOff,        // the firewall is off for every current profile: nothing is filtered
    noRule,             // no rule lets the port in
    blockedForProgram,  // an enabled block rule for this program (Windows' own, after its alert)
    blockedByRule,      // another enabled block rule that covers the port
    ruleNotInForce,     // an allow rule exists, but it is disabled or for another profile
};

struct FirewallFinding {
    FirewallVerdict verdict = FirewallVerdict::noRule;
    std::string rule;  // the rule that decided, when one did
    [[nodiscard]] bool letsIn() const {
        return verdict == FirewallVerdict::open || verdict == FirewallVerdict::firewallOff;
    }
};

// True when a rule's local ports ("*", "Any", "9111", "80,443", "9000-9200", or several of those)
// take in `port`.
[[nodiscard]] bool portListHas(std::string_view ports, std::int64_t port);

// Whether TCP `port` of `program` (its full path, compared as Windows compares paths) is let in.
[[nodiscard]] FirewallFinding judgeFirewall(const FirewallFacts& facts, std::int64_t port, std::string_view program);

}  // namespace qms
