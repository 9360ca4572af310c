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

}  // namespace
}  // namespace qms
