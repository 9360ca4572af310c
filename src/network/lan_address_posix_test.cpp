// lanIPv4 and privateIPv4s against real interfaces: a network namespace of the test's own with
// veth interfaces. Nothing leaves the namespace (connecting a UDP socket sends no packet).
#include "network/lan_address.hpp"

#include <gtest/gtest.h>

#include "net_namespaces.hpp"

namespace qms {
namespace {

class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::NetNamespaces::possible() || !spaces_.add("lan")) {
            GTEST_SKIP() << "cannot make a network namespace here (needs root and iproute2)";
        }
        // Enumerated in this order: a down interface with a private address first. Each is one end
        // of a veth pair whose other end stays in the namespace too.
        if (!sh("ip -n {ns} link add down0 type veth peer name down0p")) GTEST_SKIP() << "no veth interfaces here";
        ASSERT_TRUE(sh("ip -n {ns} addr add 10.0.0.2/8 dev down0"));
        ASSERT_TRUE(sh("ip -n {ns} link add ll0 type veth peer name ll0p && ip -n {ns} addr add 169.254.10.20/16 dev ll0 && "
                       "ip -n {ns} link set ll0p up && ip -n {ns} link set ll0 up"));
        ASSERT_TRUE(sh("ip -n {ns} link add lan0 type veth peer name lan0p && ip -n {ns} addr add 192.168.0.5/24 dev lan0 && "
                       "ip -n {ns} link set lan0p up && ip -n {ns} link set lan0 up"));
    }
    bool sh(const std::string& command) { return spaces_.sh("lan", command); }
    template <class Fn>
    void inNamespace(Fn fn) {
        test::NetNamespaces::inside("lan", fn);
    }

    test::NetNamespaces spaces_;
};

TEST_F(NamespaceTest, WithoutADefaultRouteTheFirstPrivateAddressOfAnUpInterfaceWins) {
    inNamespace([] {
        EXPECT_FALSE(ipOnDefaultRoute());
        EXPECT_EQ(lanIPv4().value(), "192.168.0.5");
        EXPECT_EQ(privateIPv4s(), (std::vector<InterfaceIP>{{"lan0", "192.168.0.5"}}));
    });
}

TEST_F(NamespaceTest, ADefaultRouteThroughAPublicAddressWins) {
    ASSERT_TRUE(sh("ip -n {ns} link add pub0 type veth peer name pub0p && ip -n {ns} addr add 203.0.113.5/24 dev pub0 && "
                   "ip -n {ns} link set pub0p up && ip -n {ns} link set pub0 up"));
    ASSERT_TRUE(sh("ip -n {ns} route add default dev pub0"));
    inNamespace([] {
        EXPECT_EQ(ipOnDefaultRoute().value(), "203.0.113.5");
        EXPECT_EQ(lanIPv4().value(), "203.0.113.5");
    });
}

}  // namespace
}  // namespace qms
