// ARP with a time-out, and MAC addresses written and compared.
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
TEST(FormatMAC, PairsJoinedByColons) {
    const std::uint8_t six[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::uint8_t two[] = {0x0A, 0xFF};
    const std::uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(formatMAC({}), "");
    EXPECT_EQ(formatMAC(two), "0a:ff");
    EXPECT_EQ(formatMAC(six), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(formatMAC(eight), "01:02:03:04:05:06:07:08");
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
