// The hooks' portable defaults: each fails with its fixed message and touches nothing.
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

}  // namespace
}  // namespace qms
