// Hook defaults, LAN address choice, ARP time-outs and MAC comparison.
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

TEST(Hooks, PortableDefaultsOnlyFail) {
    const NetworkHooks h = portableNetworkHooks();
    const std::string pinning = "address pinning is not supported on this build";
    EXPECT_EQ(h.discoverClinicAdapter().error().message(), pinning);
    EXPECT_EQ(h.arpProbe(IPv4(10, 0, 0, 1)).error().message(), pinning);
    EXPECT_EQ(h.applyStaticAddress(AdapterInfo{}, IPv4(10, 0, 0, 1)).error().message(), pinning);
    EXPECT_EQ(h.revertToDHCP(AdapterInfo{}).error().message(), pinning);
    EXPECT_EQ(h.firewallRulePresent(9111).error().message(), "firewall check is not supported on this build");
}

TEST(FormatMAC, PairsJoinedByColons) {
    const std::uint8_t six[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::uint8_t two[] = {0x0A, 0xFF};
    const std::uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(formatMAC({}), "");
    EXPECT_EQ(formatMAC(two), "0a:ff");
    EXPECT_EQ(formatMAC(six), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(formatMAC(eight), "01:02:03:04:05:06:07:08");
}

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

TEST(ArpWithTimeout, TimesOutAtItsLimitAndDropsTheLateAnswer) {
    EXPECT_EQ(kArpTimeout, 3s) << "the product's limit";
    // The task's copy of the probe holds `task` alive for as long as the task runs.
    std::weak_ptr<int> task;
    Result<std::string> r;
    std::chrono::steady_clock::duration waited{};
    {
        auto held = std::make_shared<int>(0);
        task = held;
        const ArpProbe probe = [held](IPv4) -> Result<std::string> {
            std::this_thread::sleep_for(400ms);
            return std::string("00:11:22:33:44:55");
        };
        const auto start = std::chrono::steady_clock::now();
        r = arpWithTimeout(probe, IPv4(192, 168, 1, 5), 50ms);
        waited = std::chrono::steady_clock::now() - start;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "arp probe for 192.168.1.5 timed out");
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 400ms) << "it did not wait for the probe";
    EXPECT_FALSE(task.expired()) << "the late task runs on";
    for (int i = 0; i < 100 && !task.expired(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(task.expired()) << "and ends by itself";
}

TEST(ArpWithTimeout, ManyTimeOutsLeaveNoTaskBehind) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> tasks = held;
    {
        const ArpProbe probe = [held = std::move(held)](IPv4) -> Result<std::string> {
            std::this_thread::sleep_for(100ms);
            return std::string();
        };
        for (int i = 0; i < 30; ++i) EXPECT_FALSE(arpWithTimeout(probe, IPv4(10, 0, 0, 1), 5ms));
    }
    for (int i = 0; i < 50 && !tasks.expired(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(tasks.expired()) << "every task ended and let go of its probe";
}

TEST(ArpWithTimeout, PassesAnswersThroughUnchanged) {
    const ArpProbe probe = [](IPv4 a) -> Result<std::string> {
        if (a == IPv4(10, 0, 0, 1)) return std::string();
        return std::string("aa:bb:cc:dd:ee:ff");
    };
    auto empty = arpWithTimeout(probe, IPv4(10, 0, 0, 1));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    EXPECT_FALSE(answered(empty));
    EXPECT_EQ(arpWithTimeout(probe, IPv4(10, 0, 0, 2)).value(), "aa:bb:cc:dd:ee:ff");
}

TEST(MacEqual, HexDigitsOnly) {
    EXPECT_TRUE(macEqual("00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"));
    EXPECT_TRUE(macEqual("001A.2B3C.4D5E", "00:1a:2b:3c:4d:5e"));
    EXPECT_TRUE(macEqual("", ""));
    EXPECT_TRUE(macEqual("zz", "--"));
    EXPECT_FALSE(macEqual("0:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"));
}

}  // namespace
}  // namespace qms
