// Private LAN ranges, the LAN address choice, and this machine's interfaces.
#include "network/arp.hpp"
#include "network/hooks.hpp"
#include "network/lan_address.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <thread>

#include "test_support.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;
TEST(IsPrivateLAN, Ranges) {
    struct Case { std::string_view text; bool want; } cases[] = {
        {"172.16.0.1", true},   {"172.31.255.255", true}, {"172.15.0.1", false},     {"172.32.0.1", false},
        {"100.64.0.1", true},   {"100.127.255.254", true}, {"100.63.0.1", false},    {"100.128.0.1", false},
        {"192.168.0.1", true},  {"192.169.0.1", false},   {"10.0.0.2", true},        {"8.8.8.8", false},
        {"127.0.0.1", false},   {"169.254.10.10", false}, {"", false},               {"192.168.0.1/24", false},
        {"::ffff:10.1.2.3", true}, {"fe80::1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isPrivateLAN(c.text), c.want);
    }
}

NetworkInterface iface(std::string name, bool up, std::vector<std::string> addrs, bool loopback = false) {
    NetworkInterface i{std::move(name), up, loopback, false, {}};
    for (const auto& a : addrs) {
        const bool masked = !a.starts_with("anycast:");
        i.addresses.push_back({*IPAddress::parse(masked ? a : a.substr(8)), masked});
    }
    return i;
}

TEST(LanIPv4, PrefersTheDefaultRouteThenWalksInterfaces) {
    const Result<std::string> noRoute = std::unexpected(Error("connect: network is unreachable"));
    const std::vector<NetworkInterface> machine = {
        iface("lo", true, {"127.0.0.1"}, true),
        iface("down", false, {"10.0.0.2"}),
        iface("anycast", true, {"anycast:10.9.9.9"}),
        iface("linklocal", true, {"169.254.10.20", "fe80::1"}),
        iface("lan", true, {"::ffff:192.168.0.5", "192.168.0.6"}),
    };
    EXPECT_EQ(lanIPv4From(std::string("203.0.113.5"), machine).value(), "203.0.113.5") << "taken unchanged";
    EXPECT_EQ(lanIPv4From(noRoute, machine).value(), "192.168.0.5");
    EXPECT_EQ(lanIPv4From(std::string(), machine).value(), "192.168.0.5");
    EXPECT_EQ(lanIPv4From(noRoute, std::vector<NetworkInterface>{machine[0], machine[1]}).error().message(),
              "no LAN IPv4 found");
    EXPECT_EQ(lanIPv4From(noRoute, std::unexpected(Error("route ip+net: boom"))).error().message(), "route ip+net: boom");

    const std::vector<InterfaceIP> want = {{"lan", "192.168.0.5"}, {"lan", "192.168.0.6"}};
    EXPECT_EQ(privateIPv4sFrom(machine), want);
    EXPECT_TRUE(privateIPv4sFrom(std::unexpected(Error("x"))).empty());
}

TEST(ListNetworkInterfaces, EnumeratesThisMachine) {
    auto list = listNetworkInterfaces();
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_FALSE(list->empty());
    // The interface walk alone (as when there is no default route) gives an answer or the error.
    auto walked = lanIPv4From(std::unexpected(Error("no route")), list);
    if (walked) EXPECT_TRUE(isPrivateLAN(*walked)) << *walked;
    else EXPECT_EQ(walked.error().message(), "no LAN IPv4 found");
    std::string seen;
    for (const auto& i : *list) seen += i.name + (i.up ? " up" : " down") + (i.loopback ? " loopback" : "") + "; ";
    RecordProperty("interfaces", seen);
    RecordProperty("lan", walked ? *walked : walked.error().message());
}

TEST(LanIPv4, FindsAnAddressThisMachineHolds) {
    // Whatever this machine's network: an address it holds (a socket binds to it; nothing is
    // sent), or the documented error. The namespace tests pin down which address wins.
    auto lan = lanIPv4();
    if (!lan) {
        EXPECT_EQ(lan.error().message(), "no LAN IPv4 found");
        return;
    }
    ASSERT_TRUE(IPv4::parse(*lan)) << *lan;
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::v4());
    boost::system::error_code ec;
    socket.bind({boost::asio::ip::make_address_v4(*lan), 0}, ec);
    EXPECT_FALSE(ec) << *lan << " is not an address of this machine: " << ec.message();
}

}  // namespace
}  // namespace qms
