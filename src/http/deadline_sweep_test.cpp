#include "http/deadline_sweep.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace qms {
namespace {

using namespace std::chrono_literals;

// The deadlines' time, moved by the test; only the ticks run in real time (a millisecond each).
struct TestTime {
    DeadlineSweep::Clock::time_point now{};
    [[nodiscard]] DeadlineSweep::Now fn() {
        return [this] { return now; };
    }
};

// Runs the loop's handlers until `done` or a thousand ticks have passed.
template <class Done>
void runUntil(boost::asio::io_context& io, Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) io.run_one_for(1s);
}

TEST(DeadlineSweep, FiresOnlyArmedEntriesThatRunOutAndStopsTickingWhenNoneIsLeft) {
    boost::asio::io_context io;
    TestTime time;
    DeadlineSweep sweep(io.get_executor(), 1ms, time.fn());
    int soon = 0, later = 0, disarmed = 0, rearmed = 0;
    DeadlineSweep::Entry soonEntry([&] { ++soon; });
    DeadlineSweep::Entry laterEntry([&] { ++later; });
    DeadlineSweep::Entry disarmedEntry([&] { ++disarmed; });
    DeadlineSweep::Entry rearmedEntry([&] { ++rearmed; });
    sweep.arm(soonEntry, 20s);
    sweep.arm(laterEntry, 1h);
    sweep.arm(disarmedEntry, 20s);
    sweep.disarm(disarmedEntry);
    sweep.arm(rearmedEntry, 20s);
    sweep.arm(rearmedEntry, 1h);  // a new deadline replaces the old one

    for (int tick = 0; tick < 20; ++tick) io.run_one_for(1s);
    EXPECT_EQ(soon, 0) << "nothing is due before its time, however many ticks pass";

    time.now += 20s;  // exactly due
    runUntil(io, [&] { return soon > 0; });
    for (int tick = 0; tick < 5; ++tick) io.run_one_for(1s);
    EXPECT_EQ(soon, 1);
    EXPECT_FALSE(soonEntry.armed());
    EXPECT_EQ(later, 0);
    EXPECT_EQ(disarmed, 0);
    EXPECT_EQ(rearmed, 0);

    // With every deadline disarmed the timer stops, so the loop has nothing left to run.
    sweep.disarm(laterEntry);
    sweep.disarm(rearmedEntry);
    io.restart();
    EXPECT_LE(io.run_for(1s), 1u);
    EXPECT_TRUE(io.stopped());
}

TEST(DeadlineSweep, AnExpiryMayArmAgain) {
    boost::asio::io_context io;
    TestTime time;
    DeadlineSweep sweep(io.get_executor(), 1ms, time.fn());
    int fired = 0;
    DeadlineSweep::Entry entry([&] {
        if (++fired < 3) sweep.arm(entry, 1min);
    });
    sweep.arm(entry, 1min);
    for (int round = 1; round <= 3; ++round) {
        time.now += 1min;
        runUntil(io, [&] { return fired == round; });
        EXPECT_EQ(fired, round);
    }
    io.run_for(1s);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(io.stopped()) << "the sweep stops once nothing is armed";
}

TEST(DeadlineSweep, LeavesItsEntriesDisarmedWhenItGoes) {
    boost::asio::io_context io;
    TestTime time;
    DeadlineSweep::Entry first([] {}), second([] {});
    {
        DeadlineSweep sweep(io.get_executor(), 1s, time.fn());
        sweep.arm(first, 1h);
        sweep.arm(second, 1h);
    }
    EXPECT_FALSE(first.armed());
    EXPECT_FALSE(second.armed());
}

}  // namespace
}  // namespace qms
