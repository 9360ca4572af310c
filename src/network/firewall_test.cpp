#include "network/firewall.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

constexpr std::string_view kProgram = "C:\\Users\\ana\\AppData\\Local\\Quorvela Media Server\\quorvela-media-server.exe";
constexpr std::uint32_t kAll = 0x7fffffff;

FirewallRule portRule(bool enabled = true, std::uint32_t profiles = kAll) {
    return {"Quorvela Media Server", enabled, true, profiles, 6, "9111", ""};
}
// What Windows makes when its security alert for the program is answered: one rule per protocol.
FirewallRule alertRule(bool allow) {
    return {"quorvela-media-server.exe", true, allow, kProfilePublic, 6, "*",
            "c:\\users\\ana\\appdata\\local\\quorvela media server\\quorvela-media-server.exe"};
}

TEST(PortListHas, Forms) {
    const struct Case { std::string_view ports; std::int64_t port; bool has; } cases[] = {
        {"*", 9111, true}, {"", 9111, true}, {"Any", 9111, true}, {"9111", 9111, true}, {"9112", 9111, false},
        {"80,443,9111", 9111, true}, {"80, 443", 9111, false}, {"9000-9200", 9111, true}, {"9000-9100", 9111, false},
        {"91110", 9111, false}, {"RPC", 9111, false}, {"9111-", 9111, false}, {"80,*", 9111, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ports));
        EXPECT_EQ(portListHas(c.ports, c.port), c.has);
    }
}

TEST(JudgeFirewall, Table) {
    const struct Case {
        const char* name;
        FirewallFacts facts;
        FirewallVerdict verdict;
        std::string rule;
    } cases[] = {
        {"the port rule, enabled for every profile", {kProfilePrivate, kAll, {portRule()}}, FirewallVerdict::open,
         "Quorvela Media Server"},
        {"no rule at all", {kProfilePrivate, kAll, {}}, FirewallVerdict::noRule, ""},
        {"the firewall is off for the network the PC is on", {kProfilePrivate, kProfilePublic, {}},
         FirewallVerdict::firewallOff, ""},
        {"Windows' alert answered No: its block rule beats the port rule",
         {kProfilePublic, kAll, {portRule(), alertRule(false)}}, FirewallVerdict::blockedForProgram,
         "quorvela-media-server.exe"},
        {"a block rule for the port by someone else", {kProfilePublic, kAll, {portRule(), {"No 9000s", true, false, kAll, 6, "9000-9999", ""}}},
         FirewallVerdict::blockedByRule, "No 9000s"},
        {"a disabled block rule does not count", {kProfilePublic, kAll, {portRule(), [] { auto r = alertRule(false); r.enabled = false; return r; }()}},
         FirewallVerdict::open, "Quorvela Media Server"},
        {"a block rule for UDP only does not count", {kProfilePublic, kAll, {portRule(), [] { auto r = alertRule(false); r.protocol = 17; return r; }()}},
         FirewallVerdict::open, "Quorvela Media Server"},
        {"a block rule for another profile does not count",
         {kProfilePrivate, kAll, {portRule(), alertRule(false)}}, FirewallVerdict::open, "Quorvela Media Server"},
        {"the port rule disabled", {kProfilePrivate, kAll, {portRule(false)}}, FirewallVerdict::ruleNotInForce,
         "Quorvela Media Server"},
        {"the port rule only for the domain profile", {kProfilePrivate, kAll, {portRule(true, kProfileDomain)}},
         FirewallVerdict::ruleNotInForce, "Quorvela Media Server"},
        {"the alert answered Allow lets the program in", {kProfilePublic, kAll, {alertRule(true)}}, FirewallVerdict::open,
         "quorvela-media-server.exe"},
        {"a rule for another program does not count",
         {kProfilePublic, kAll, {{"other", true, true, kAll, 6, "*", "C:\\Other\\other.exe"}}}, FirewallVerdict::noRule, ""},
        {"a rule for another port does not count", {kProfilePrivate, kAll, {{"web", true, true, kAll, 6, "80,443", ""}}},
         FirewallVerdict::noRule, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirewallFinding finding = judgeFirewall(c.facts, 9111, kProgram);
        EXPECT_EQ(finding.verdict, c.verdict);
        EXPECT_EQ(finding.rule, c.rule);
    }
}


FirewallFacts withRules(std::uint32_t current, std::vector<FirewallRule> rules) {
    return {.currentProfiles = current, .enabledProfiles = kAll, .inbound = std::move(rules)};
}

// The settings that hold for the whole network decide before any rule: another firewall that took
// over, the firewall off, "block all incoming connections", a Group Policy that ignores the PC's
// own rules; the default action only for what no rule decides.
TEST(JudgeFirewall, PolicyWideSettingsFirst) {
    auto facts = [](auto change) {
        FirewallFacts f = withRules(kProfilePrivate, {portRule()});
        change(f);
        return f;
    };
    const struct Case {
        const char* name;
        FirewallFacts facts;
        FirewallVerdict verdict;
        std::string rule, product;
    } cases[] = {
        {"another firewall took over", facts([](FirewallFacts& f) { f.takenOverBy = {"Norton Smart Firewall", "Other"}; }),
         FirewallVerdict::takenOver, "", "Norton Smart Firewall"},
        {"another firewall took over and Windows' reads as off",
         facts([](FirewallFacts& f) { f.takenOverBy = {"Norton Smart Firewall"}; f.enabledProfiles = 0; }),
         FirewallVerdict::takenOver, "", "Norton Smart Firewall"},
        {"block all incoming connections ignores the allow rule",
         facts([](FirewallFacts& f) { f.blockAllProfiles = kProfilePrivate; }), FirewallVerdict::blockAllInbound, "", ""},
        {"block all for another network only", facts([](FirewallFacts& f) { f.blockAllProfiles = kProfilePublic; }),
         FirewallVerdict::open, "Quorvela Media Server", ""},
        {"block all means nothing while the firewall is off",
         facts([](FirewallFacts& f) { f.blockAllProfiles = kAll; f.enabledProfiles = kProfilePublic; }),
         FirewallVerdict::firewallOff, "", ""},
        {"Windows says inbound is blocked, and only this network is current",
         facts([](FirewallFacts& f) { f.modifyState = FirewallModifyState::inboundBlocked; }),
         FirewallVerdict::blockAllInbound, "", ""},
        {"Windows says inbound is blocked, but another network is current too",
         facts([](FirewallFacts& f) {
             f.modifyState = FirewallModifyState::inboundBlocked;
             f.currentProfiles = kProfilePrivate | kProfilePublic;
             f.clinicProfiles = kProfilePrivate;
         }),
         FirewallVerdict::open, "Quorvela Media Server", ""},
        {"a Group Policy ignores the setup step's rule",
         facts([](FirewallFacts& f) { f.modifyState = FirewallModifyState::groupPolicy; }), FirewallVerdict::groupPolicy, "", ""},
        {"a Group Policy ignores the PC's block rules too",
         facts([](FirewallFacts& f) { f.modifyState = FirewallModifyState::groupPolicy; f.inbound.push_back(alertRule(false)); }),
         FirewallVerdict::groupPolicy, "", ""},
        {"block all comes before the Group Policy",
         facts([](FirewallFacts& f) { f.modifyState = FirewallModifyState::groupPolicy; f.blockAllProfiles = kAll; }),
         FirewallVerdict::blockAllInbound, "", ""},
        {"allowed by default: no rule needed",
         facts([](FirewallFacts& f) { f.inbound.clear(); f.defaultAllowProfiles = kProfilePrivate; }),
         FirewallVerdict::allowedByDefault, "", ""},
        {"allowed by default, but a block rule still blocks",
         facts([](FirewallFacts& f) {
             f.defaultAllowProfiles = kAll;
             f.inbound.push_back({"No 9000s", true, false, kAll, 6, "9000-9999", ""});
         }),
         FirewallVerdict::blockedByRule, "No 9000s", ""},
        {"allowed by default and by the rule: the rule is named",
         facts([](FirewallFacts& f) { f.defaultAllowProfiles = kAll; }), FirewallVerdict::open, "Quorvela Media Server", ""},
        {"allowed by default: a rule turned off does not matter",
         facts([](FirewallFacts& f) { f.inbound = {portRule(false)}; f.defaultAllowProfiles = kAll; }),
         FirewallVerdict::allowedByDefault, "", ""},
        {"allowed by default on another network only",
         facts([](FirewallFacts& f) { f.inbound.clear(); f.defaultAllowProfiles = kProfilePublic; }),
         FirewallVerdict::noRule, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirewallFinding finding = judgeFirewall(c.facts, 9111, kProgram);
        EXPECT_EQ(finding.verdict, c.verdict);
        EXPECT_EQ(finding.rule, c.rule);
        EXPECT_EQ(finding.product, c.product);
        EXPECT_EQ(finding.letsIn(), c.verdict == FirewallVerdict::open || c.verdict == FirewallVerdict::firewallOff ||
                                        c.verdict == FirewallVerdict::allowedByDefault);
        EXPECT_EQ(finding.decided(), c.verdict != FirewallVerdict::takenOver && c.verdict != FirewallVerdict::groupPolicy);
    }
}

// Several networks can be current at once (a Wi-Fi that is Public beside the clinic's Private
// cable): only the clinic adapter's counts, and where it cannot be learnt every current one counts,
// as before, and the finding says which.
TEST(JudgeFirewall, TheClinicAdaptersNetworkDecides) {
    constexpr std::uint32_t kBoth = kProfilePrivate | kProfilePublic;
    auto facts = [](std::vector<FirewallRule> rules, std::optional<std::uint32_t> clinic, std::uint32_t enabled = kAll) {
        FirewallFacts f = withRules(kBoth, std::move(rules));
        f.enabledProfiles = enabled;
        f.clinicProfiles = clinic;
        return f;
    };
    const struct Case {
        const char* name;
        FirewallFacts facts;
        FirewallVerdict verdict;
        std::uint32_t profiles;
        bool clinicAdapter;
    } cases[] = {
        {"a rule for the other network only", facts({portRule(true, kProfilePublic)}, kProfilePrivate),
         FirewallVerdict::ruleNotInForce, kProfilePrivate, true},
        {"the same, the adapter's network unknown: any current network counts",
         facts({portRule(true, kProfilePublic)}, std::nullopt), FirewallVerdict::open, kBoth, false},
        {"an unknown category counts as unknown", facts({portRule(true, kProfilePublic)}, 0u), FirewallVerdict::open,
         kBoth, false},
        {"Windows' block rule for the Public Wi-Fi does not stop the clinic's Private cable",
         facts({portRule(), alertRule(false)}, kProfilePrivate), FirewallVerdict::open, kProfilePrivate, true},
        {"the clinic adapter on the Public network meets it", facts({portRule(), alertRule(false)}, kProfilePublic),
         FirewallVerdict::blockedForProgram, kProfilePublic, true},
        {"the firewall off for the clinic's network only", facts({}, kProfilePrivate, kProfilePublic),
         FirewallVerdict::firewallOff, kProfilePrivate, true},
        {"the firewall off for the other network only", facts({}, kProfilePublic, kProfilePublic), FirewallVerdict::noRule,
         kProfilePublic, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirewallFinding finding = judgeFirewall(c.facts, 9111, kProgram);
        EXPECT_EQ(finding.verdict, c.verdict);
        EXPECT_EQ(finding.profiles, c.profiles);
        EXPECT_EQ(finding.clinicAdapter, c.clinicAdapter);
    }
}

// A rule's program is found as Windows finds it: its environment forms expanded, then compared
// ignoring the case of every letter, not only of ASCII ones.
TEST(JudgeFirewall, ProgramPathsAsWindowsComparesThem) {
    constexpr std::string_view jurgen = "C:\\Users\\J\u00fcrgen\\AppData\\Local\\Quorvela Media Server\\quorvela-media-server.exe";
    ProgramPaths paths = portableProgramPaths();
    paths.expand = [](std::string_view path) {
        std::string out(path);
        const std::string_view form = "%LOCALAPPDATA%";
        if (out.starts_with(form)) out.replace(0, form.size(), "C:\\Users\\J\u00fcrgen\\AppData\\Local");
        return out;
    };
    auto blockFor = [](std::string application) {
        return withRules(kProfilePrivate, {portRule(), {"blocked", true, false, kAll, 256, "*", std::move(application)}});
    };
    const struct Case {
        const char* name;
        std::string application;
        FirewallVerdict verdict;
    } cases[] = {
        {"the same path", std::string(jurgen), FirewallVerdict::blockedForProgram},
        {"upper case, the umlaut too",
         "C:\\USERS\\J\u00dcRGEN\\APPDATA\\LOCAL\\QUORVELA MEDIA SERVER\\QUORVELA-MEDIA-SERVER.EXE",
         FirewallVerdict::blockedForProgram},
        {"an environment form", "%LOCALAPPDATA%\\Quorvela Media Server\\QUORVELA-media-server.exe",
         FirewallVerdict::blockedForProgram},
        {"an environment form the account does not have stays as written",
         "%QMS_NOT_SET%\\Quorvela Media Server\\quorvela-media-server.exe", FirewallVerdict::open},
        {"another account's copy", "C:\\Users\\Jurgen\\AppData\\Local\\Quorvela Media Server\\quorvela-media-server.exe",
         FirewallVerdict::open},
        {"the umlaut decomposed is another path",
         "C:\\Users\\Ju\u0308rgen\\AppData\\Local\\Quorvela Media Server\\quorvela-media-server.exe", FirewallVerdict::open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirewallFinding finding = judgeFirewall(blockFor(c.application), 9111, jurgen, paths);
        EXPECT_EQ(finding.verdict, c.verdict);
    }
}

TEST(FirewallProfiles, CategoriesAndNames) {
    EXPECT_EQ(profileOfCategory(0), kProfilePublic);
    EXPECT_EQ(profileOfCategory(1), kProfilePrivate);
    EXPECT_EQ(profileOfCategory(2), kProfileDomain);
    EXPECT_EQ(profileOfCategory(3), 0u);
    EXPECT_EQ(profileOfCategory(-1), 0u);
    EXPECT_EQ(profileNames(0), "");
    EXPECT_EQ(profileNames(kProfilePublic), "Public");
    EXPECT_EQ(profileNames(kAll), "Domain, Private, Public");
    EXPECT_EQ(profileNames(kProfilePublic | kProfileDomain), "Domain, Public");
}

// Another firewall counts when it took over the firewall rules, not only boot-time or connection
// security filtering.
TEST(FirewallProducts, OnlyThoseThatTookOverTheRules) {
    const std::vector<FirewallProduct> products = {
        {"Boot filter only", {0}},
        {"Norton Smart Firewall", {0, 2, 3}},
        {"", {2}},
        {"Connection security only", {3, 1}},
        {"Nothing registered", {}},
    };
    EXPECT_EQ(firewallsTakingOver(products), (std::vector<std::string>{"Norton Smart Firewall", ""}));
    EXPECT_TRUE(firewallsTakingOver({}).empty());
    // A long name is cut at a character's start: 119 bytes of "a", then a two-byte letter that would
    // straddle the 120th byte.
    const std::string longName = std::string(119, 'a') + "\u00fc" + std::string(500, 'b');
    EXPECT_EQ(firewallsTakingOver({{longName, {2}}}), std::vector<std::string>{std::string(119, 'a') + "\u2026"});
    const std::string exact(120, 'c');
    EXPECT_EQ(firewallsTakingOver({{exact, {2}}}), std::vector<std::string>{exact});
}

// The clinic adapter's network among the connections Windows lists: only connected ones over that
// adapter, by their category.
TEST(FirewallProfiles, OfTheClinicAdapter) {
    const std::array<std::uint8_t, 16> cable{1, 2, 3}, wifi{9, 9, 9};
    const struct Case {
        const char* name;
        std::vector<NetworkConnectionFacts> connections;
        std::optional<std::uint32_t> profiles;
    } cases[] = {
        {"the cable Private, the Wi-Fi Public", {{cable, true, 1}, {wifi, true, 0}}, kProfilePrivate},
        {"the cable on a domain", {{wifi, true, 1}, {cable, true, 2}}, kProfileDomain},
        {"a disconnected entry for the cable does not count", {{cable, false, 0}, {cable, true, 1}}, kProfilePrivate},
        {"only the Wi-Fi is listed", {{wifi, true, 1}}, std::nullopt},
        {"the cable listed but not connected", {{cable, false, 1}}, std::nullopt},
        {"a category Windows does not define", {{cable, true, 7}}, std::nullopt},
        {"two networks over the cable", {{cable, true, 1}, {cable, true, 0}}, kProfilePrivate | kProfilePublic},
        {"nothing listed", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profilesOfAdapter(c.connections, cable), c.profiles);
    }
}

}  // namespace
}  // namespace qms
