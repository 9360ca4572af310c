/*
 * Drives the refusal log with chosen times and compares the exact lines that come out. A fresh
 * fixture serves each test: refuse() reports a refusal at the fixture's current time, and a window
 * is ended by flushIfDue(), flush() or a later refusal. The capture collects the lines in the
 * order they were logged, so the expected lists check order as well as wording. One test reports
 * from several threads and therefore checks only what does not depend on their timing.
 */
#include "http/refusal_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/format.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Malformed text makes make_address throw, so a mistyped address fails the test instead of being
// counted as some other peer.
boost::asio::ip::address at(std::string_view text) { return boost::asio::ip::make_address(text); }

// A refusal log on a test clock: time moves only when the test moves it.
struct RefusalLogTest : ::testing::Test {
    test::LogCapture log;
    SteadyTime now = SteadyTime{} + 1000h;
    // Declared after `log`, which its initializer uses: members are built in order of declaration
    // and destroyed in reverse.
    RefusalLog refusals{log.fn()};

    void refuse(std::string_view peer, unsigned status, std::string_view target = "/clinic-advrt.mp4",
                std::string_view method = "GET") {
        refusals.refused(at(peer), method, target, status, now);
    }
};

TEST_F(RefusalLogTest, TheFirstIsLoggedAtOnceAndTheRestOnceTheMinuteEnds) {
    const SteadyTime start = now;
    refuse("10.0.0.7", 404);
    EXPECT_EQ(log.snapshot(), Lines{"http: 404 for GET /clinic-advrt.mp4 from 10.0.0.7"});

    for (int i = 0; i < 4299; ++i) refuse("10.0.0.7", 404);
    now += 30s;
    // Only the status of a later refusal is kept, so this different target appears nowhere in the
    // expected lines.
    for (int i = 0; i < 12; ++i) refuse("10.0.0.7", 400, "/bad%zz");
    refuse("10.0.0.8", 405, "/clinic-advert.mp4", "POST");
    // Measured from the first refusal; the ones reported at 30 s did not extend the window.
    now = start + 59s;
    refusals.flushIfDue(now);
    EXPECT_EQ(log.snapshot().size(), 2u) << "only counted within the minute";

    // Exactly one minute is already due. The summary counts 4299 + 12 = 4311, leaving out the
    // first refusal, which had its own line.
    now = start + 60s;
    refusals.flushIfDue(now);
    EXPECT_EQ(log.snapshot(), (Lines{
        "http: 404 for GET /clinic-advrt.mp4 from 10.0.0.7",
        "http: 405 for POST /clinic-advert.mp4 from 10.0.0.8",
        "http: 4311 more refused requests from 10.0.0.7 in the last minute (404 \u00d74299, 400 \u00d712)",
    })) << "10.0.0.8 refused once: nothing to add";

    // The window was closed above and no refusal has opened another, so even five minutes later
    // there is nothing to end.
    refusals.flushIfDue(now + 5min);
    EXPECT_EQ(log.snapshot().size(), 3u) << "a window is summed up once";
    refuse("10.0.0.7", 404);
    EXPECT_EQ(log.snapshot().back(), "http: 404 for GET /clinic-advrt.mp4 from 10.0.0.7") << "a new minute, a new first line";
}

// With nobody ticking it, the next refusal after the minute ends the window first.
TEST_F(RefusalLogTest, TheNextRefusalAfterTheMinuteEndsTheWindow) {
    refuse("10.0.0.7", 404);
    refuse("10.0.0.7", 404);
    now += 10min;
    // This one call logs two lines: the summary of the old window, then its own first line in the
    // new one. The 400 is therefore missing from the summary's statuses.
    refuse("10.0.0.7", 400, "/videos/a.mp4");
    refuse("10.0.0.7", 400, "/videos/a.mp4");
    EXPECT_EQ(log.snapshot(), (Lines{
        "http: 404 for GET /clinic-advrt.mp4 from 10.0.0.7",
        "http: 1 more refused request from 10.0.0.7 in the last minute (404 \u00d71)",
        "http: 400 for GET /videos/a.mp4 from 10.0.0.7",
    }));
    refusals.flush();
    EXPECT_EQ(log.snapshot().back(), "http: 1 more refused request from 10.0.0.7 in the last minute (400 \u00d71)")
        << "shutdown ends the window whatever its age";
}

TEST_F(RefusalLogTest, AddressesPastTheCapAreSummedInOneLine) {
    // A second log with small limits, writing to the same capture as the fixture's own.
    RefusalLog capped{log.fn(), {.addressesNamed = 2, .otherAddressesTold = 3}};
    // Hides the fixture's refuse(), which would report to the uncapped log.
    auto refuse = [&](std::string_view peer, unsigned status) { capped.refused(at(peer), "GET", "/x", status, now); };
    refuse("10.0.0.1", 404);
    refuse("10.0.0.2", 404);
    // Both named places are taken, so these three refusals are only summed: two addresses, with
    // 404 twice and 400 once.
    refuse("10.0.0.3", 404);
    refuse("10.0.0.3", 400);
    refuse("10.0.0.4", 404);
    EXPECT_EQ(log.snapshot(), (Lines{"http: 404 for GET /x from 10.0.0.1", "http: 404 for GET /x from 10.0.0.2"}))
        << "past the cap nothing is logged one by one";
    now += 1min;
    capped.flushIfDue(now);
    EXPECT_EQ(log.snapshot().back(), "http: 3 refused requests from 2 other addresses in the last minute (404 \u00d72, 400 \u00d71)");

    refuse("10.0.0.1", 404);
    refuse("10.0.0.2", 404);
    refuse("10.0.0.3", 503);
    now += 1min;
    capped.flushIfDue(now);
    EXPECT_EQ(log.snapshot().back(), "http: 1 refused request from 1 other address in the last minute (503 \u00d71)");

    // A flood from ten thousand addresses: a bounded number of lines, and past the addresses it
    // tells apart, it says so.
    const std::size_t before = log.snapshot().size();
    // The quotient runs from 0 to 39 and the remainder from 0 to 249, so all 10000 addresses
    // differ. Two are named and 9998 are summed, of which the set keeps three.
    for (int i = 0; i < 10000; ++i) capped.refused(at(fmt::format("10.1.{}.{}", i / 250, i % 250)), "GET", "/x", 404, now);
    capped.flush();
    const Lines lines = log.snapshot();
    // Two first lines and one sum. The named addresses were refused once each, so they add no
    // summary of their own.
    ASSERT_EQ(lines.size() - before, 3u);
    EXPECT_EQ(lines.back(), "http: 9998 refused requests from more than 3 other addresses in the last minute (404 \u00d79998)");
}

TEST_F(RefusalLogTest, WhatTheClientSentIsEscaped) {
    // Written raw, the newline would start a second line that reads like a log entry of its own.
    refuse("10.0.0.7", 404, "/x\n2026/01/01 00:00:00 address watcher: CONFLICT");
    // An escape character and a right-to-left override would otherwise act on the terminal or
    // viewer showing the log.
    refuse("10.0.0.8", 400, "/\x1b[2J\u202Egnp.mp4", "G\x01T");
    // 1024 characters are kept, so the line reports 5000 - 1024 = 3976 more bytes.
    refuse("10.0.0.9", 414, std::string(5000, 'a'));
    // With both texts empty the word "for" goes too; with only the method known, as in the next
    // call, it stays.
    refuse("10.0.0.10", 431, "", "");
    refuse("10.0.0.11", 400, "", "BREW");
    EXPECT_EQ(log.snapshot(), (Lines{
        "http: 404 for GET /x\\n2026/01/01 00:00:00 address watcher: CONFLICT from 10.0.0.7",
        "http: 400 for G\\x01T /\\x1b[2J\\u202egnp.mp4 from 10.0.0.8",
        "http: 414 for GET " + std::string(1024, 'a') + "\u2026[3976 more bytes] from 10.0.0.9",
        "http: 431 from 10.0.0.10",
        "http: 400 for BREW from 10.0.0.11",
    }));
}

TEST_F(RefusalLogTest, NothingRefusedNothingLogged) {
    refusals.flushIfDue(now);
    refusals.flushIfDue(now + 1h);
    refusals.flush();
    // Neither status opens a window, so the flush below has nothing to close.
    refuse("10.0.0.7", 200);
    refuse("10.0.0.7", 304);
    refusals.flush();
    EXPECT_EQ(log.snapshot(), Lines{}) << "only replies of 400 and above are refusals";
    refuse("10.0.0.7", 404);
    // Here a window is open and due, but its one address has nothing past the first line, so
    // closing it logs nothing.
    refusals.flushIfDue(now + 1min);
    EXPECT_EQ(log.snapshot().size(), 1u) << "one refusal: its own line, no summary";
}

// A dual-stack socket shows an IPv4 client as ::ffff:a.b.c.d: the same client, shown as itself.
TEST_F(RefusalLogTest, AnIPv4PeerThroughAnIPv6SocketIsItself) {
    // The mapped form comes first, so the first line itself has to show the IPv4 address, and the
    // plain form after it has to count as a repeat.
    refuse("::ffff:10.0.0.7", 404);
    refuse("10.0.0.7", 404);
    refuse("fe80::1", 404);
    refusals.flush();
    EXPECT_EQ(log.snapshot(), (Lines{
        "http: 404 for GET /clinic-advrt.mp4 from 10.0.0.7",
        "http: 404 for GET /clinic-advrt.mp4 from fe80::1",
        "http: 1 more refused request from 10.0.0.7 in the last minute (404 \u00d71)",
    }));
}

// The I/O threads report at once: every refusal is counted once, and each address gets one first line.
TEST_F(RefusalLogTest, ThreadsReportingAtOnceLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // The threads only read `now`, so sharing it needs no lock. Each sends 500 refusals to
            // either address, making 2000 per address: 1000 with 404 and 1000 with 400.
            for (int i = 0; i < 1000; ++i) refuse(i % 2 ? "10.0.0.7" : "10.0.0.8", t % 2 ? 404 : 400);
        });
    }
    // All threads must be done before the flush, or late refusals would open another window and be
    // missing from the summary.
    for (auto& thread : threads) thread.join();
    refusals.flush();
    const Lines lines = log.snapshot();
    // One first line and one summary for each of the two addresses.
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string_view peer : {"10.0.0.7", "10.0.0.8"}) {
        SCOPED_TRACE(peer);
        // Matches a first line of either status, since which thread comes first is open. A summary
        // starts with "http: 1999" and does not end with the address.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                      return l.starts_with("http: 40") && l.ends_with(fmt::format("from {}", peer));
                  }), 1);
        const bool summed = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            // The first line takes one refusal from one status, so the other 1999 split into 1000
            // and 999; either status may hold the larger count.
            return l.starts_with(fmt::format("http: 1999 more refused requests from {} in the last minute (", peer)) &&
                   l.find("\u00d71000") != std::string::npos && l.find("\u00d7999") != std::string::npos;
        });
        EXPECT_TRUE(summed) << fmt::format("{}", fmt::join(lines, "\n"));
    }
}

}  // namespace
}  // namespace qms
