// The firewall refresher on a test clock: an answer at once, then one per interval, each stamped,
// a failed question kept as unknown, and nothing asked once it is stopped.
#include "status/firewall_refresh.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qms {
namespace {

using namespace std::chrono_literals;

TEST(FirewallRefresh, AsksEveryMinuteOnItsClockAndStopsAtOnce) {
    SystemTime now = fromTimeT(1'700'000'000);
    NetworkChecks checks([&] { return now; });
    // The firewall's answers in turn: open, a query that failed, closed.
    std::vector<std::optional<FirewallFinding>> answers{FirewallFinding{FirewallVerdict::open, "Quorvela"}, std::nullopt,
                                                        FirewallFinding{FirewallVerdict::noRule, ""}};
    std::size_t asked = 0;
    std::vector<std::optional<FirewallCheck>> seen;  // what a scrape would have read after each question
    std::stop_source stop;
    const AskFirewall ask = [&] { return answers.at(asked++); };
    // The wait moves the clock on by the interval; after the third question the server stops.
    const StoppableWait wait = [&](std::chrono::milliseconds interval, std::stop_token) {
        seen.push_back(checks.lastFirewallCheck());
        if (asked == answers.size()) stop.request_stop();
        now += interval;
    };

    ASSERT_FALSE(checks.lastFirewallCheck()) << "nothing before the first question";
    firewallRefreshLoop(ask, checks, stop.get_token(), wait);

    EXPECT_EQ(asked, 3u) << "no question after the stop";
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(seen[i]);
        EXPECT_EQ(seen[i]->at, fromTimeT(1'700'000'000) + i * kFirewallRefreshInterval) << "one a minute";
        EXPECT_EQ(seen[i]->finding.has_value(), answers[i].has_value());
    }
    EXPECT_TRUE(seen[0]->finding->letsIn());
    EXPECT_FALSE(seen[2]->finding->letsIn());
}

TEST(FirewallRefresh, AStoppedServerAsksNothing) {
    NetworkChecks checks([] { return fromTimeT(0); });
    std::stop_source stop;
    stop.request_stop();
    int asked = 0;
    firewallRefreshLoop([&] { ++asked; return std::optional<FirewallFinding>(); }, checks, stop.get_token(),
                        [](std::chrono::milliseconds, std::stop_token) { ADD_FAILURE() << "no wait"; });
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(checks.lastFirewallCheck());
}

// A machine whose clock is put back (a wrong clock corrected, a dead battery's date fixed): each
// later check is still the one reported, stamped with the clock as it now reads, rather than the
// answer from before the change frozen until the clock catches up with it.
TEST(NetworkChecks, TheLatestCheckIsReportedAfterTheClockIsPutBack) {
    SystemTime now = fromTimeT(1'900'000'000);  // years ahead
    NetworkChecks checks([&] { return now; });
    checks.addressChecked({AddressState::ok, ""});
    checks.firewallChecked(FirewallFinding{FirewallVerdict::open, "Quorvela"});
    now = fromTimeT(1'700'000'000);
    checks.addressChecked({AddressState::conflict, "another device answers for 192.168.1.250"});
    checks.firewallChecked(std::nullopt);
    ASSERT_TRUE(checks.lastAddressCheck() && checks.lastFirewallCheck());
    EXPECT_EQ(checks.lastAddressCheck()->health.state, AddressState::conflict);
    EXPECT_EQ(checks.lastAddressCheck()->at, now);
    EXPECT_FALSE(checks.lastFirewallCheck()->finding);
    EXPECT_EQ(checks.lastFirewallCheck()->at, now);
}

// The thread the server runs: a stop ends its minute's wait at once, so the server's end is not
// held up by it.
TEST(FirewallRefresh, TheRealWaitEndsWithTheStop) {
    auto checks = std::make_shared<NetworkChecks>(systemWallClock());
    {
        const std::jthread refresher = startFirewallRefresh([] { return std::optional<FirewallFinding>(); }, checks);
        while (!checks->lastFirewallCheck()) std::this_thread::yield();
    }  // stopped and joined here, well within the minute
    EXPECT_FALSE(checks->lastFirewallCheck()->finding);
}

}  // namespace
}  // namespace qms
