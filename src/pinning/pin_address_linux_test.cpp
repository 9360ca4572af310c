// Pinning against real devices: the Linux adapter discovery and ARP probe on a LAN of network
// namespaces the test makes (a bridge, a gateway at .1, a printer at .243, this machine at .57),
// with an apply and a revert that change this machine's address in its namespace. Every ARP
// request stays on that bridge.
#include "pinning/pin_address.hpp"

#include <gtest/gtest.h>

#include "network/arp.hpp"
#include "network/network_linux.hpp"
#include "pinning/address_health.hpp"
#include "pinning/pinned_address.hpp"
#include "server/media_server.hpp"
#include "status/status.hpp"
#include "net_namespaces.hpp"

#include <thread>
#include "test_support.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;

class PinningLAN : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::NetNamespaces::possible() || !spaces.add("lan")) GTEST_SKIP() << "cannot make network namespaces here";
        if (!spaces.sh("lan", "ip -n {ns} link add br0 type bridge && ip -n {ns} link set br0 up")) {
            GTEST_SKIP() << "no bridge interfaces here";
        }
        // Each host is a namespace with one veth end; the other end hangs on the LAN's bridge.
        ASSERT_TRUE(host("machine", "m0", "192.168.50.57/24"));
        ASSERT_TRUE(host("gateway", "g0", "192.168.50.1/24"));
        ASSERT_TRUE(host("printer", "p0", "192.168.50.243/24"));
        ASSERT_TRUE(spaces.sh("machine", "ip -n {ns} route add default via 192.168.50.1"));
        hooks.discoverClinicAdapter = linuxDiscoverClinicAdapter;
        // Hosts on a bridge of this machine answer within microseconds: a silent address is
        // known for silent well before the product's 3 s.
        hooks.arpProbe = timeLimitedArp([](IPv4 address) { return linuxARPProbe(address, 300ms, systemClock().now); });
        // What the product does with netsh, here with ip in the machine's namespace.
        hooks.applyStaticAddress = [this](const AdapterInfo& adapter, IPv4 address) -> Status {
            applied = address.text();
            if (!spaces.sh("machine", "ip -n {ns} addr flush dev m0 && ip -n {ns} addr add " + address.text() + "/" +
                                          std::to_string(adapter.prefixLen) + " dev m0 && ip -n {ns} route add default via " +
                                          adapter.gateway.text())) {
                return std::unexpected(Error("ip addr: exit status 1"));
            }
            if (gatewayGoesSilent) spaces.sh("gateway", "ip -n {ns} link set g0 arp off");
            return {};
        };
        hooks.revertToDHCP = [this](const AdapterInfo&) -> Status {
            reverted = true;
            spaces.sh("machine", "ip -n {ns} addr flush dev m0 && ip -n {ns} addr add 192.168.50.57/24 dev m0 && "
                                 "ip -n {ns} route add default via 192.168.50.1");
            return {};
        };
    }

    bool host(const std::string& name, const std::string& nic, const std::string& address) {
        const std::string port = nic + "b";
        return spaces.add(name) &&
               spaces.sh("lan", "ip -n {ns} link add " + port + " type veth peer name " + nic + " netns " +
                                    test::NetNamespaces::name(name) + " && ip -n {ns} link set " + port +
                                    " master br0 up") &&
               spaces.sh(name, "ip -n {ns} addr add " + address + " dev " + nic + " && ip -n {ns} link set " + nic + " up");
    }

    // A clock whose every pause moves it `step` on at once: the gateway check's waits cost no
    // real time, and only the probes themselves do.
    Clock pausesWithoutWaiting(std::chrono::milliseconds step) {
        return {[this] { return std::chrono::steady_clock::time_point{} + elapsed; },
                [this, step](std::chrono::milliseconds) { elapsed += step; }, systemWallClock()};
    }

    std::chrono::milliseconds elapsed{0};
    test::NetNamespaces spaces;
    NetworkHooks hooks = portableNetworkHooks();
    test::TempDir state;
    test::LogCapture log;
    std::string applied;
    bool reverted = false, gatewayGoesSilent = false;
};

TEST_F(PinningLAN, PinsTheFirstFreeLadderAddressAndReadsHealthy) {
    test::NetNamespaces::inside("machine", [&] {
        auto pinned = pinAddress(hooks, state.path(), log.fn(), pausesWithoutWaiting(500ms));
        ASSERT_TRUE(pinned) << pinned.error().message();
        EXPECT_EQ(pinned->text(), "192.168.50.244") << "the printer answers for .243";
        EXPECT_EQ(applied, "192.168.50.244");
        EXPECT_FALSE(reverted);
        EXPECT_EQ(readPinnedAddress(state.path()).value_or(IPAddress()).text(), "192.168.50.244");
        EXPECT_EQ(log.snapshot().front(), "pin-address: adapter \"m0\" (index " +
                                              std::to_string(linuxDiscoverClinicAdapter()->ifaceIndex) +
                                              ") currently 192.168.50.57/24, gateway 192.168.50.1");
        EXPECT_EQ(currentAddressHealth(hooks, state.path()), (AddressHealth{AddressState::ok, "address healthy"}));

        // What staff see: the real serving URL and health.
        test::TempDir videos;
        const StatusInfo status =
            buildStatus(MediaServer{videos.path(), state.path(), 9111, "", log.fn()}, systemStatusSources(hooks));
        EXPECT_EQ(status.primaryUrl, "http://192.168.50.244:9111");
        EXPECT_EQ(status.healthState, AddressState::ok);
    });

    // Another device takes the pinned address afterwards.
    ASSERT_TRUE(spaces.sh("printer", "ip -n {ns} addr add 192.168.50.244/24 dev p0"));
    test::NetNamespaces::inside("machine", [&] {
        const AddressHealth health = currentAddressHealth(hooks, state.path());
        EXPECT_EQ(health.state, AddressState::conflict);
        EXPECT_TRUE(health.detail.starts_with("192.168.50.244 answers ARP as ")) << health.detail;
    });
}

TEST_F(PinningLAN, AGatewaySilentAfterTheApplyIsReverted) {
    gatewayGoesSilent = true;
    // The 45 s window on a clock that jumps 15 s per pause: a few real probes, no real minute.
    test::NetNamespaces::inside("machine", [&] {
        auto pinned = pinAddress(hooks, state.path(), log.fn(), pausesWithoutWaiting(15s));
        ASSERT_FALSE(pinned);
        EXPECT_EQ(pinned.error().message(), "gateway unreachable after pinning; reverted to DHCP");
        EXPECT_TRUE(reverted);
        EXPECT_FALSE(readPinnedAddress(state.path()).has_value());
        EXPECT_EQ(log.snapshot().back(), "pin-address: gateway 192.168.50.1 did not answer after pinning; reverting to DHCP");
        EXPECT_EQ(linuxDiscoverClinicAdapter()->ip.text(), "192.168.50.57") << "back on its old address";
    });
}

// A pinned address whose gateway stops answering: a page waits for the ARP probe's time-out, a
// scrape of /metrics does not wait for it (it reports the last check) and answers well inside
// Prometheus's 10 s default, even while a page's probes run beside it.
TEST_F(PinningLAN, AScrapeAnswersAtOnceWhileTheGatewayIsSilent) {
    test::NetNamespaces::inside("machine", [&] {
        auto pinned = pinAddress(hooks, state.path(), log.fn(), pausesWithoutWaiting(500ms));
        ASSERT_TRUE(pinned) << pinned.error().message();
    });
    ASSERT_TRUE(spaces.sh("gateway", "ip -n {ns} link set g0 arp off"));
    // The product's probe, with its 3 s time-out: a page now takes that long at least.
    hooks.arpProbe = timeLimitedArp([](IPv4 address) { return linuxARPProbe(address, kArpTimeout, systemClock().now); });
    test::NetNamespaces::inside("machine", [&] {
        test::TempDir videos;
        MediaServer settings{videos.path(), state.path(), 0, "", log.fn()};
        settings.statusSources = systemStatusSources(hooks);
        test::RunningServer server(std::move(settings));
        test::HttpResponse page;
        std::thread staff([&] { page = test::request(server.port(), "GET", "/status.json"); });
        const auto started = std::chrono::steady_clock::now();
        const auto scrape = test::request(server.port(), "GET", "/metrics");
        const auto took = std::chrono::steady_clock::now() - started;
        staff.join();
        EXPECT_EQ(scrape.status, 200u);
        EXPECT_LT(took, 5s) << "a scrape never waits for a probe";
        EXPECT_NE(page.body.find("\"addressHealth\": \"gateway-unreachable\""), std::string::npos) << page.body;
        // What the page found is what the next scrape reports, at once.
        const auto later = test::request(server.port(), "GET", "/metrics");
        EXPECT_NE(later.body.find("quorvela_address_health{state=\"gateway-unreachable\"} 1\n"), std::string::npos);
    });
}

TEST(LinuxNetworkText, RouteTableAndResolvConf) {
    const std::string routes =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0132A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth0\t0032A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_EQ(defaultGatewaysFromRouteTable(routes, "eth0"), std::vector<IPv4>{IPv4(192, 168, 50, 1)});
    EXPECT_EQ(defaultGatewaysFromRouteTable(routes, "wlan0"), std::vector<IPv4>{IPv4(192, 168, 1, 1)});
    EXPECT_TRUE(defaultGatewaysFromRouteTable(routes, "eth1").empty()) << "a default route without a gateway";
    EXPECT_EQ(nameserversFromResolvConf("# generated\nnameserver 192.168.1.1\nnameserver fe80::1\nsearch clinic.local\n"
                                        "nameserver\t10.0.0.53 # office\nnameservers 1.1.1.1\n"),
              (std::vector<IPv4>{IPv4(192, 168, 1, 1), IPv4(10, 0, 0, 53)}));
}

}  // namespace
}  // namespace qms
