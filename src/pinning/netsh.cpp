// netsh command forms and their order.
#include "pinning/netsh.hpp"

#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

Result<std::string> dottedMask(std::int64_t bits) {
    if (bits < 0 || bits > 32) return std::unexpected(Error(fmt::format("bad prefix /{}", bits)));
    const std::uint32_t mask = bits == 0 ? 0u : ~std::uint32_t(0) << (32 - bits);
    return IPv4(mask).text();
}

Error netshError(const std::vector<std::string>& arguments, const Error& cause, std::string_view output) {
    return Error(fmt::format("netsh {}: {} ({})", join(arguments, " "), cause.message(), trimSpace(output, true)));
}

namespace {
std::string nameOf(const AdapterInfo& adapter) { return fmt::format("name={}", adapter.ifaceIndex); }
}  // namespace

Status applyStaticAddressWith(const NetshRunner& netsh, const AdapterInfo& adapter, IPv4 address) {
    auto mask = dottedMask(adapter.prefixLen);
    if (!mask) return std::unexpected(mask.error());
    const std::string name = nameOf(adapter);
    if (auto r = netsh({"interface", "ipv4", "set", "address", name, "static", address.text(), *mask, adapter.gateway.text()}); !r) {
        return r;
    }
    if (adapter.dns.empty()) return {};
    if (auto r = netsh({"interface", "ipv4", "set", "dnsservers", name, "static", adapter.dns[0].text(), "primary"}); !r) {
        return r;
    }
    for (std::size_t i = 1; i < adapter.dns.size(); ++i) {
        if (auto r = netsh({"interface", "ipv4", "add", "dnsservers", name, adapter.dns[i].text(), fmt::format("index={}", i + 1)}); !r) {
            return r;
        }
    }
    return {};
}

Status revertToDHCPWith(const NetshRunner& netsh, const AdapterInfo& adapter) {
    const std::string name = nameOf(adapter);
    if (auto r = netsh({"interface", "ipv4", "set", "address", name, "source=dhcp"}); !r) return r;
    return netsh({"interface", "ipv4", "set", "dnsservers", name, "source=dhcp"});
}

Status ensureFirewallRuleWith(const NetshRunner& netsh, std::int64_t port, std::string_view program) {
    if (program.empty()) return std::unexpected(Error("the path of this program cannot be determined"));
    (void)removeFirewallRuleWith(netsh, port);
    return netsh({"advfirewall", "firewall", "add", "rule", std::string(kFirewallRuleName), "dir=in", "action=allow",
                  "protocol=TCP", fmt::format("localport={}", port), "program=" + std::string(program)});
}

Status removeFirewallRuleWith(const NetshRunner& netsh, std::int64_t port) {
    return netsh({"advfirewall", "firewall", "delete", "rule", std::string(kFirewallRuleName), "dir=in", "protocol=TCP",
                  fmt::format("localport={}", port)});
}

Status removeProgramRulesWith(const NetshRunner& netsh, std::string_view program) {
    return netsh({"advfirewall", "firewall", "delete", "rule", "name=all", "dir=in", "program=" + std::string(program)});
}

std::vector<std::string> firewallQueryArguments() {
    return {"advfirewall", "firewall", "show", "rule", std::string(kFirewallRuleName), "dir=in"};
}

bool firewallQueryShowsPort(std::string_view output, std::int64_t port) {
    const std::string number = std::to_string(port);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (auto at = output.find(number); at != std::string_view::npos; at = output.find(number, at + 1)) {
        const std::size_t end = at + number.size();
        const bool digitBefore = at > 0 && isDigit(output[at - 1]);
        const bool digitAfter = end < output.size() && isDigit(output[end]);
        if (!digitBefore && !digitAfter) return true;
    }
    return false;
}

Result<bool> firewallQueryAnswer(const Status& status, std::string_view output, std::int64_t port) {
    if (!status) {
        if (status.error().code()) return std::unexpected(Error::wrap("firewall rule query", status.error()));
        return false;
    }
    return firewallQueryShowsPort(output, port);
}

}  // namespace qms
