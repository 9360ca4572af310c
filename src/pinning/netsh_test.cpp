// netsh command forms and their order, recorded by a fake runner.
#include "pinning/netsh.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <system_error>

namespace qms {
namespace {

using Args = std::vector<std::string>;

struct Recorder {
    std::vector<Args> calls;
    std::string failOn;  // a command containing this word fails
    NetshRunner fn() {
        return [this](const Args& args) -> Status {
            calls.push_back(args);
            for (const auto& a : args) {
                if (!failOn.empty() && a == failOn) return std::unexpected(Error("exit status 1"));
            }
            return {};
        };
    }
};

AdapterInfo adapter(std::vector<IPv4> dns) {
    return AdapterInfo{.ifaceIndex = 12, .ifaceName = "Ethernet", .ip = IPv4(192, 168, 1, 37), .prefixLen = 24,
                       .gateway = IPv4(192, 168, 1, 1), .dns = std::move(dns)};
}

TEST(DottedMask, Table) {
    struct Case { std::int64_t bits; std::string_view text; } cases[] = {
        {24, "255.255.255.0"}, {20, "255.255.240.0"}, {0, "0.0.0.0"}, {32, "255.255.255.255"}, {1, "128.0.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(dottedMask(c.bits).value(), c.text) << c.bits;
    EXPECT_EQ(dottedMask(33).error().message(), "bad prefix /33");
    EXPECT_EQ(dottedMask(-1).error().message(), "bad prefix /-1");
}

TEST(ApplyStaticAddress, AddressThenEachDnsServerInOrder) {
    Recorder r;
    ASSERT_TRUE(applyStaticAddressWith(r.fn(), adapter({IPv4(192, 168, 1, 1), IPv4(10, 0, 0, 53), IPv4(10, 0, 0, 54)}),
                                       IPv4(192, 168, 1, 244)));
    EXPECT_EQ(r.calls, (std::vector<Args>{
        {"interface", "ipv4", "set", "address", "name=12", "static", "192.168.1.244", "255.255.255.0", "192.168.1.1"},
        {"interface", "ipv4", "set", "dnsservers", "name=12", "static", "192.168.1.1", "primary"},
        {"interface", "ipv4", "add", "dnsservers", "name=12", "10.0.0.53", "index=2"},
        {"interface", "ipv4", "add", "dnsservers", "name=12", "10.0.0.54", "index=3"},
    }));
}

TEST(ApplyStaticAddress, NoDnsFailuresAndBadPrefixes) {
    Recorder none;
    ASSERT_TRUE(applyStaticAddressWith(none.fn(), adapter({}), IPv4(192, 168, 1, 244)));
    EXPECT_EQ(none.calls.size(), 1u);

    Recorder failing;
    failing.failOn = "address";
    EXPECT_FALSE(applyStaticAddressWith(failing.fn(), adapter({IPv4(192, 168, 1, 1)}), IPv4(192, 168, 1, 244)));
    EXPECT_EQ(failing.calls.size(), 1u) << "the DNS settings stay untouched";

    Recorder bad;
    AdapterInfo wide = adapter({});
    wide.prefixLen = 33;
    EXPECT_EQ(applyStaticAddressWith(bad.fn(), wide, IPv4(192, 168, 1, 244)).error().message(), "bad prefix /33");
    EXPECT_TRUE(bad.calls.empty());
}

TEST(RevertToDHCP, AddressThenDnsUnlessTheFirstFails) {
    Recorder r;
    ASSERT_TRUE(revertToDHCPWith(r.fn(), adapter({})));
    EXPECT_EQ(r.calls, (std::vector<Args>{{"interface", "ipv4", "set", "address", "name=12", "source=dhcp"},
                                         {"interface", "ipv4", "set", "dnsservers", "name=12", "source=dhcp"}}));
    Recorder failing;
    failing.failOn = "address";
    EXPECT_FALSE(revertToDHCPWith(failing.fn(), adapter({})));
    EXPECT_EQ(failing.calls.size(), 1u);
}

TEST(Firewall, QueryNamesThePortAsAWholeNumber) {
    struct Case {
        std::string_view output;
        std::int64_t port;
        bool open;
    };
    const Case cases[] = {
        {"Rule Name: Quorvela Media Server\nLocalPort: 9111", 9111, true},
        {"Rule Name: Quorvela Media Server\nLocalPort: 9111", 911, false},
        {"LocalPort:                            8080\r\n", 80, false},
        {"LocalPort:                            8080\r\n", 8080, true},
        {"LocalPort: 80,8080", 80, true},
        {"LocalPort: 8080,80\n", 80, true},
        {"LocalPort: 91110 19111 9111", 9111, true},
        {"LocalPort:9111", 9111, true},
        {"LocalPort: 9111", 9111, true},
        {"9111", 9111, true},
        {"LocalPort: 19111\nRemotePort: 91112", 9111, false},
        {"No rules match the specified criteria.", 9111, false},
        {"", 9111, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " in [" << c.output << "]");
        EXPECT_EQ(firewallQueryShowsPort(c.output, c.port), c.open);
    }
}

// Only a netsh that ran answers: one that exits 1 found no rule, one that never started found
// nothing at all, and giving the network back must not call that "no rule was there".
TEST(Firewall, QueryAnswerFromTheRun) {
    const Status exited = std::unexpected(Error("exit status 1"));
    const Status notStarted =
        std::unexpected(Error::wrap("start C:\\Windows\\System32\\netsh.exe",
                                    Error::fromCode(std::make_error_code(std::errc::no_such_file_or_directory))));
    auto answer = [](const Status& status, std::string_view output) {
        const Result<bool> r = firewallQueryAnswer(status, output, 9111);
        return r ? std::optional<bool>(*r) : std::nullopt;
    };
    EXPECT_EQ(answer({}, "LocalPort: 9111"), std::optional<bool>(true));
    EXPECT_EQ(answer({}, "LocalPort: 8080"), std::optional<bool>(false));
    EXPECT_EQ(answer(exited, "No rules match the specified criteria."), std::optional<bool>(false));
    const Result<bool> none = firewallQueryAnswer(notStarted, "", 9111);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().message().starts_with("firewall rule query: start ")) << none.error().message();
}

TEST(Firewall, RuleAndQueryForms) {
    // A user name with a blank and a letter beyond ASCII: the path stays one argument, as it is.
    const std::string program = "C:\\Users\\J\u00fcrgen Ba\\AppData\\Local\\Quorvela Media Server\\quorvela-media-server.exe";
    Recorder r;
    ASSERT_TRUE(ensureFirewallRuleWith(r.fn(), 9111, program));
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0], (Args{"advfirewall", "firewall", "delete", "rule", "name=Quorvela Media Server", "dir=in",
                                "protocol=TCP", "localport=9111"}))
        << "an older rule of this name for the port, which may name no program, goes first";
    EXPECT_EQ(r.calls[1], (Args{"advfirewall", "firewall", "add", "rule", "name=Quorvela Media Server", "dir=in",
                                "action=allow", "protocol=TCP", "localport=9111", "program=" + program}))
        << "the port, for this program alone, under the rule's one name";
    ASSERT_TRUE(removeProgramRulesWith(r.fn(), program));
    EXPECT_EQ(r.calls[2], (Args{"advfirewall", "firewall", "delete", "rule", "name=all", "dir=in", "program=" + program}));
    ASSERT_TRUE(removeFirewallRuleWith(r.fn(), 8080));
    EXPECT_EQ(r.calls[3], (Args{"advfirewall", "firewall", "delete", "rule", "name=Quorvela Media Server", "dir=in",
                                "protocol=TCP", "localport=8080"}))
        << "giving the network back removes the rule by its name, for its port alone";

    // No rule of that name to delete (netsh exits 1): the rule is still added, and that is the result.
    Recorder none;
    none.failOn = "delete";
    ASSERT_TRUE(ensureFirewallRuleWith(none.fn(), 9111, program));
    ASSERT_EQ(none.calls.size(), 2u);
    EXPECT_EQ(none.calls[1][2], "add");
    Recorder denied;
    denied.failOn = "add";
    EXPECT_FALSE(ensureFirewallRuleWith(denied.fn(), 9111, program)) << "a failed add is the failure";
    EXPECT_EQ(firewallQueryArguments(),
              (Args{"advfirewall", "firewall", "show", "rule", "name=Quorvela Media Server", "dir=in"}));
    EXPECT_EQ(netshError({"interface", "ipv4"}, Error("exit status 1"), "  The filename is bad.\r\n").message(),
              "netsh interface ipv4: exit status 1 (The filename is bad.)");

    // Without the program's path the rule would open the port to every program: nothing runs.
    Recorder unknown;
    auto refused = ensureFirewallRuleWith(unknown.fn(), 9111, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the path of this program cannot be determined");
    EXPECT_TRUE(unknown.calls.empty());
}

}  // namespace
}  // namespace qms
