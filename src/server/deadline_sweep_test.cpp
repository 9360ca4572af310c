/*
 * Runs the deadline sweep on a real event loop with short ticks and checks which callbacks fire.
 * Counters record expiries, and the loop stopping by itself shows that no timer is left pending.
 * One-hour deadlines stand for entries that must not expire during a test.
 */
#include "server/deadline_sweep.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace qms {
namespace {

using namespace std::chrono_literals;

TEST(DeadlineSweep, FiresOnlyArmedEntriesThatRunOutAndStopsTickingWhenNoneIsLeft) {
    boost::asio::io_context io;
    DeadlineSweep sweep(io.get_executor(), 5ms);
    int soon = 0, later = 0, disarmed = 0, rearmed = 0;
    DeadlineSweep::Entry soonEntry([&] { ++soon; });
    DeadlineSweep::Entry laterEntry([&] { ++later; });
    DeadlineSweep::Entry disarmedEntry([&] { ++disarmed; });
    DeadlineSweep::Entry rearmedEntry([&] { ++rearmed; });
    sweep.arm(soonEntry, 20ms);
    sweep.arm(laterEntry, 1h);
    sweep.arm(disarmedEntry, 20ms);
    sweep.disarm(disarmedEntry);
    sweep.arm(rearmedEntry, 20ms);
    sweep.arm(rearmedEntry, 1h);  // a new deadline replaces the old one

    // Ten times the 20ms deadlines, yet far short of the hour, so only soonEntry can run out.
    io.run_for(200ms);
    EXPECT_EQ(soon, 1);
    EXPECT_FALSE(soonEntry.armed());
    EXPECT_EQ(later, 0);
    EXPECT_EQ(disarmed, 0);
    EXPECT_EQ(rearmed, 0);

    // With every deadline disarmed the timer stops, so the loop has nothing left to run.
    sweep.disarm(laterEntry);
    sweep.disarm(rearmedEntry);
    io.restart();
    // One handler is tolerated, for a tick still pending from before the disarming.
    EXPECT_LE(io.run_for(1s), 1u);
    EXPECT_TRUE(io.stopped());
}

TEST(DeadlineSweep, AnExpiryMayArmAgain) {
    boost::asio::io_context io;
    DeadlineSweep sweep(io.get_executor(), 1ms);
    int fired = 0;
    DeadlineSweep::Entry entry([&] {
        // The first two expiries arm the entry again from inside its own callback; the third does
        // not, which lets the loop run dry.
        if (++fired < 3) sweep.arm(entry, 1ms);
    });
    sweep.arm(entry, 1ms);
    io.run_for(1s);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(io.stopped()) << "the sweep stops once nothing is armed";
}

TEST(DeadlineSweep, LeavesItsEntriesDisarmedWhenItGoes) {
    boost::asio::io_context io;
    DeadlineSweep::Entry first([] {}), second([] {});
    {
        // The inner scope destroys the sweep first, while both entries are still armed and alive.
        DeadlineSweep sweep(io.get_executor(), 1s);
        sweep.arm(first, 1h);
        sweep.arm(second, 1h);
    }
    EXPECT_FALSE(first.armed());
    EXPECT_FALSE(second.armed());
}

}  // namespace
}  // namespace qms
