// The firewall judgement.
#include "network/firewall.hpp"

#include <algorithm>

#include "support/ordinal_case.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

constexpr std::int32_t kTcp = 6, kAnyProtocol = 256;
constexpr std::size_t kProductNameBytes = 120;

bool anyProgram(const FirewallRule& rule) { return rule.application.empty() || rule.application == "*"; }

bool forProgram(const FirewallRule& rule, std::string_view program, const ProgramPaths& paths) {
    return !anyProgram(rule) && paths.same(paths.expand(rule.application), program);
}

bool appliesTo(const FirewallRule& rule, std::int64_t port, std::string_view program, const ProgramPaths& paths) {
    if (rule.protocol != kTcp && rule.protocol != kAnyProtocol) return false;
    if (!portListHas(rule.localPorts, port)) return false;
    return anyProgram(rule) || forProgram(rule, program, paths);
}

// What the rules say for the profiles that matter: a block in force, else an allow in force, else
// the default action, else an allow that is not in force.
FirewallFinding judgeRules(const FirewallFacts& facts, std::int64_t port, std::string_view program,
                           const ProgramPaths& paths, FirewallFinding finding, std::uint32_t on) {
    const FirewallRule* allowing = nullptr;
    const FirewallRule* dormant = nullptr;
    for (const FirewallRule& rule : facts.inbound) {
        if (!appliesTo(rule, port, program, paths)) continue;
        const bool inForce = rule.enabled && (rule.profiles & finding.profiles) != 0;
        // A block rule in force wins over any allow rule, whatever their order.
        if (!rule.allow && inForce) {
            finding.verdict = forProgram(rule, program, paths) ? FirewallVerdict::blockedForProgram : FirewallVerdict::blockedByRule;
            finding.rule = rule.name;
            return finding;
        }
        if (rule.allow && inForce && allowing == nullptr) allowing = &rule;
        if (rule.allow && !inForce && dormant == nullptr) dormant = &rule;
    }
    if (allowing != nullptr) {
        finding.verdict = FirewallVerdict::open;
        finding.rule = allowing->name;
    } else if ((on & facts.defaultAllowProfiles) != 0) {
        finding.verdict = FirewallVerdict::allowedByDefault;
    } else if (dormant != nullptr) {
        finding.verdict = FirewallVerdict::ruleNotInForce;
        finding.rule = dormant->name;
    } else {
        finding.verdict = FirewallVerdict::noRule;
    }
    return finding;
}

}  // namespace

ProgramPaths portableProgramPaths() {
    return {[](std::string_view path) { return std::string(path); }, ordinalEqualIgnoreCase};
}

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

std::uint32_t profileOfCategory(std::int32_t category) {
    switch (category) {
        case 0: return kProfilePublic;   // NLM_NETWORK_CATEGORY_PUBLIC
        case 1: return kProfilePrivate;  // NLM_NETWORK_CATEGORY_PRIVATE
        case 2: return kProfileDomain;   // NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED
        default: return 0;
    }
}

std::string profileNames(std::uint32_t profiles) {
    std::vector<std::string> names;
    if ((profiles & kProfileDomain) != 0) names.emplace_back("Domain");
    if ((profiles & kProfilePrivate) != 0) names.emplace_back("Private");
    if ((profiles & kProfilePublic) != 0) names.emplace_back("Public");
    return join(names, ", ");
}

std::vector<std::string> firewallsTakingOver(const std::vector<FirewallProduct>& products) {
    constexpr std::int32_t kFirewallCategory = 2;  // NET_FW_RULE_CATEGORY_FIREWALL
    std::vector<std::string> names;
    for (const FirewallProduct& product : products) {
        if (std::find(product.categories.begin(), product.categories.end(), kFirewallCategory) == product.categories.end()) {
            continue;
        }
        // A registration's name is another program's text: a page line holds a short one whole.
        std::string name = product.name.substr(0, kProductNameBytes);
        if (name.size() < product.name.size()) {
            while (!name.empty() && (static_cast<unsigned char>(product.name[name.size()]) & 0xC0) == 0x80) name.pop_back();
            name += "\u2026";
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::uint32_t> profilesOfAdapter(const std::vector<NetworkConnectionFacts>& connections,
                                               const std::array<std::uint8_t, 16>& adapter) {
    std::uint32_t profiles = 0;
    for (const NetworkConnectionFacts& connection : connections) {
        if (connection.connected && connection.adapterId == adapter) profiles |= profileOfCategory(connection.category);
    }
    if (profiles == 0) return std::nullopt;
    return profiles;
}

FirewallFinding judgeFirewall(const FirewallFacts& facts, std::int64_t port, std::string_view program,
                              const ProgramPaths& paths) {
    FirewallFinding finding;
    finding.clinicAdapter = facts.clinicProfiles.has_value() && *facts.clinicProfiles != 0;
    finding.profiles = finding.clinicAdapter ? *facts.clinicProfiles : facts.currentProfiles;
    auto decided = [&finding](FirewallVerdict verdict) {
        finding.verdict = verdict;
        return finding;
    };
    // A firewall registered with Windows for its rules turns Windows' own off: it decides, whatever
    // Windows' settings say.
    if (!facts.takenOverBy.empty()) {
        finding.product = facts.takenOverBy.front();
        return decided(FirewallVerdict::takenOver);
    }
    const std::uint32_t on = finding.profiles & facts.enabledProfiles;
    if (on == 0) return decided(FirewallVerdict::firewallOff);
    // "Block all" decides when every profile that matters and is on blocks all. Windows' own
    // summary is for "the current profile": it speaks for the network that matters when no other
    // network is current.
    const bool summaryApplies = (facts.currentProfiles & ~finding.profiles) == 0;
    if ((on & facts.blockAllProfiles) == on ||
        (summaryApplies && facts.modifyState == FirewallModifyState::inboundBlocked)) {
        return decided(FirewallVerdict::blockAllInbound);
    }
    // The rules this PC adds do not take effect, and the list does not tell them from the policy's
    // own: the policy decides, and only its administrators can say how.
    if (facts.modifyState == FirewallModifyState::groupPolicy) return decided(FirewallVerdict::groupPolicy);
    return judgeRules(facts, port, program, paths, finding, on);
}

}  // namespace qms
