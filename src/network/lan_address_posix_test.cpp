// lanIPv4 and privateIPv4s against real interfaces: a network namespace of the test's own with
// veth interfaces. Nothing leaves the namespace (connecting a UDP socket sends no packet).
#include "network/lan_address.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "support/format.hpp"

namespace qms {
namespace {

class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || std::system("command -v ip >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "cannot make a network namespace here (needs root and iproute2)";
        }
        name_ = qms::format("qms-lan-{}", ::getpid());
        if (!sh("ip netns add {}")) GTEST_SKIP() << "cannot make a network namespace here";
        made_ = true;
        // Enumerated in this order: a down interface with a private address first. Each is one end
        // of a veth pair whose other end stays in the namespace too.
        if (!sh("ip -n {} link add down0 type veth peer name down0p")) GTEST_SKIP() << "no veth interfaces here";
        ASSERT_TRUE(sh("ip -n {} addr add 10.0.0.2/8 dev down0"));
        ASSERT_TRUE(sh("ip -n {} link add ll0 type veth peer name ll0p && ip -n {} addr add 169.254.10.20/16 dev ll0 && "
                       "ip -n {} link set ll0p up && ip -n {} link set ll0 up"));
        ASSERT_TRUE(sh("ip -n {} link add lan0 type veth peer name lan0p && ip -n {} addr add 192.168.0.5/24 dev lan0 && "
                       "ip -n {} link set lan0p up && ip -n {} link set lan0 up"));
        ASSERT_TRUE(sh("ip -n {} link set lo up"));
    }
    void TearDown() override {
        if (made_) sh("ip netns del {}");
    }
    bool sh(const std::string& pattern) {
        return std::system(qms::format(pattern, name_, name_, name_, name_).c_str()) == 0;
    }
    // Runs `fn` on a thread that has entered the namespace.
    template <class Fn>
    void inNamespace(Fn fn) {
        std::thread t([&] {
            const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
            ::close(fd);
            fn();
        });
        t.join();
    }

    std::string name_;
    bool made_ = false;
};

TEST_F(NamespaceTest, WithoutADefaultRouteTheFirstPrivateAddressOfAnUpInterfaceWins) {
    inNamespace([] {
        EXPECT_FALSE(ipOnDefaultRoute());
        EXPECT_EQ(lanIPv4().value(), "192.168.0.5");
        EXPECT_EQ(privateIPv4s(), (std::vector<InterfaceIP>{{"lan0", "192.168.0.5"}}));
    });
}

TEST_F(NamespaceTest, ADefaultRouteThroughAPublicAddressWins) {
    ASSERT_TRUE(sh("ip -n {} link add pub0 type veth peer name pub0p && ip -n {} addr add 203.0.113.5/24 dev pub0 && "
                   "ip -n {} link set pub0p up && ip -n {} link set pub0 up"));
    ASSERT_TRUE(sh("ip -n {} route add default dev pub0"));
    inNamespace([] {
        EXPECT_EQ(ipOnDefaultRoute().value(), "203.0.113.5");
        EXPECT_EQ(lanIPv4().value(), "203.0.113.5");
    });
}

}  // namespace
}  // namespace qms
