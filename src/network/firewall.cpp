// The firewall judgement.
#include "network/firewall.hpp"

#include "support/text.hpp"

namespace qms {

namespace {

constexpr std::int32_t kTcp = 6, kAnyProtocol = 256;

bool appliesTo(const FirewallRule& rule, std::int64_t port, std::string_view program) {
    if (rule.protocol != kTcp && rule.protocol != kAnyProtocol) return false;
    if (!portListHas(rule.localPorts, port)) return false;
    return rule.application.empty() || rule.application == "*" || asciiLower(rule.application) == asciiLower(program);
}

bool forProgram(const FirewallRule& rule, std::string_view program) {
    return !rule.application.empty() && asciiLower(rule.application) == asciiLower(program);
}

}  // namespace

bool portListHas(std::string_view ports, std::int64_t port) {
    const std::string_view all = trimSpace(ports);
    if (all.empty() || all == "*" || asciiLower(all) == "any") return true;
    for (const std::string& part : split(all, ',')) {
        const std::string_view item = trimSpace(part);
        if (item == "*" || asciiLower(item) == "any") return true;
        const std::size_t dash = item.find('-');
        const auto low = parseDecimal(item.substr(0, dash));
        const auto high = dash == std::string_view::npos ? low : parseDecimal(item.substr(dash + 1));
        if (low && high && port >= 0 && static_cast<std::uint64_t>(port) >= *low &&
            static_cast<std::uint64_t>(port) <= *high) {
            return true;
        }
    }
    return false;
}

FirewallFinding judgeFirewall(const FirewallFacts& facts, std::int64_t port, std::string_view program) {
    if ((facts.currentProfiles & facts.enabledProfiles) == 0) return {FirewallVerdict::firewallOff, {}};
    const FirewallRule* allowing = nullptr;
    const FirewallRule* dormant = nullptr;
    for (const FirewallRule& rule : facts.inbound) {
        if (!appliesTo(rule, port, program)) continue;
        const bool inForce = rule.enabled && (rule.profiles & facts.currentProfiles) != 0;
        // A block rule in force wins over any allow rule, whatever their order.
        if (!rule.allow && inForce) {
            return {forProgram(rule, program) ? FirewallVerdict::blockedForProgram : FirewallVerdict::blockedByRule, rule.name};
        }
        if (rule.allow && inForce && allowing == nullptr) allowing = &rule;
        if (rule.allow && !inForce && dormant == nullptr) dormant = &rule;
    }
    if (allowing != nullptr) return {FirewallVerdict::open, allowing->name};
    if (dormant != nullptr) return {FirewallVerdict::ruleNotInForce, dormant->name};
    return {FirewallVerdict::noRule, {}};
}

}  // namespace qms
