/*
 * Checks the activity records without a server: requests, bytes and cut-offs go into a
 * LoopActivity, and a copy of it goes through mergeActivity to give the report the tests inspect.
 * Times are passed in as offsets from one fixed start, so order, age and dropping are exact. A
 * request has to be recorded before the bytes or the cut-off that belong to it. The later tests
 * cover the helpers that suggest a file name, word an age and print an address.
 */
#include "server/activity.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/format.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;

const SystemTime t0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 9h;

ClientAddress tv(int n) { return ClientAddress::fromV4((127u << 24) | (1u << 16) | static_cast<std::uint32_t>(n)); }

// The pointer leads into the report, so the report must outlive it. Null means the TV isn't
// listed, which several tests expect.
const ClientActivity* clientOf(const ActivityReport& r, const ClientAddress& a) {
    for (const ClientActivity& c : r.clients) {
        if (c.address == a) return &c;
    }
    return nullptr;
}

// The copy has a name because the span only points at it and mergeActivity reads through that
// span.
ActivityReport reportOf(const LoopActivity& loop, SystemTime now) {
    const LoopActivity::Copy copy = loop.copy();
    return mergeActivity(std::span(&copy, 1), t0, now);
}

// Mixes three TVs so that counts put down to the wrong one would show. Last requests at 2, 4 and 3
// minutes for TVs 1, 2 and 3 give the order 2, 3, 1.
TEST(Activity, KeepsEachTvNewestFirstWithItsCountsAndFailuresByKind) {
    LoopActivity loop;
    loop.recordRequest(tv(1), "advert.mp4", 200, t0);
    loop.recordBytes(tv(1), 1000);
    loop.recordRequest(tv(2), "old-name.mp4", 404, t0 + 1min);
    loop.recordRequest(tv(1), "advert.mp4", 206, t0 + 2min);
    loop.recordCutOff(tv(1));
    loop.recordRequest(tv(3), "advert.mp4", 416, t0 + 3min);
    loop.recordRequest(tv(2), "poster.png", 304, t0 + 4min);
    loop.recordBytes(tv(2), 0);

    const ActivityReport r = reportOf(loop, t0 + 5min);
    ASSERT_EQ(r.clients.size(), 3u);
    EXPECT_EQ(r.clients[0].address, tv(2));
    EXPECT_EQ(r.clients[1].address, tv(3));
    EXPECT_EQ(r.clients[2].address, tv(1));
    struct Row {
        int tv;
        std::string lastFile;
        std::uint64_t requests, bytes, notFound, unsatisfiable, cutOff;
    };
    // The last file is the last name asked for, whatever came of it: TV 3 shows advert.mp4 though
    // its one request got a 416. A cut-off isn't a request, so TV 1 stays at 2.
    for (const Row& want : {Row{1, "advert.mp4", 2, 1000, 0, 0, 1}, Row{2, "poster.png", 2, 0, 1, 0, 0},
                            Row{3, "advert.mp4", 1, 0, 0, 1, 0}}) {
        SCOPED_TRACE(want.tv);
        const ClientActivity* c = clientOf(r, tv(want.tv));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->lastFile, want.lastFile);
        EXPECT_EQ(c->requests, want.requests);
        EXPECT_EQ(c->bytes, want.bytes);
        EXPECT_EQ(c->notFound, want.notFound);
        EXPECT_EQ(c->unsatisfiable, want.unsatisfiable);
        EXPECT_EQ(c->cutOff, want.cutOff);
    }
    // Only names that exist (2xx, 304, 412) get a "last asked for".
    EXPECT_EQ(r.lastRequested.at("advert.mp4"), t0 + 2min);
    EXPECT_EQ(r.lastRequested.at("poster.png"), t0 + 4min);
    // A 404 leaves no time here. Nor does the 416 for advert.mp4 at minute 3, which is why its
    // time above is still minute 2.
    EXPECT_FALSE(r.lastRequested.contains("old-name.mp4"));
    ASSERT_EQ(r.missing.size(), 1u);
    EXPECT_EQ(r.missing[0].name, "old-name.mp4");
    EXPECT_EQ(r.missing[0].clients, std::vector<ClientAddress>{tv(2)});
}

TEST(Activity, QuietAfterAnHourOfSilence) {
    LoopActivity loop;
    loop.recordRequest(tv(1), "a.mp4", 200, t0);
    loop.recordRequest(tv(2), "a.mp4", 200, t0 + 30min);
    // The limit is more than an hour: exactly 60 minutes of silence isn't quiet, 61 is. TV 2 was
    // seen 30 minutes later, so it turns quiet only in the last case, after 61 minutes.
    for (auto [now, quiet1, quiet2] : {std::tuple{t0 + 59min, false, false}, std::tuple{t0 + 60min, false, false},
                                       std::tuple{t0 + 61min, true, false}, std::tuple{t0 + 91min, true, true}}) {
        const ActivityReport r = reportOf(loop, now);
        EXPECT_EQ(isQuiet(*clientOf(r, tv(1)), now), quiet1);
        EXPECT_EQ(isQuiet(*clientOf(r, tv(2)), now), quiet2);
    }
    // A client with no recorded visit isn't called quiet.
    EXPECT_FALSE(isQuiet(ClientActivity{}, t0));
}

TEST(Activity, DropsTheLeastRecentlySeenAtEachLimit) {
    LoopActivity tvs;
    // With 40 TVs too many, 0 to 39 are dropped. When TV 0 returns it needs a place as well, so 40
    // goes and 41 is the oldest left.
    const int many = static_cast<int>(kMaxClients) + 40;
    for (int i = 0; i < many; ++i) tvs.recordRequest(tv(i), "a.mp4", 200, t0 + std::chrono::seconds(i));
    // TV 0 went first; back again, it is the newest and pushes out the oldest of the others.
    tvs.recordRequest(tv(0), "a.mp4", 200, t0 + 1h);
    const ActivityReport seen = reportOf(tvs, t0 + 2h);
    ASSERT_EQ(seen.clients.size(), kMaxClients);
    EXPECT_EQ(seen.clients.front().address, tv(0));
    EXPECT_EQ(clientOf(seen, tv(40)), nullptr);
    EXPECT_NE(clientOf(seen, tv(41)), nullptr);
    EXPECT_NE(clientOf(seen, tv(many - 1)), nullptr);

    LoopActivity names;
    const int missing = static_cast<int>(kMaxMissingNames) + 10;
    for (int i = 0; i < missing; ++i) names.recordRequest(tv(0), "gone-" + std::to_string(i), 404, t0 + std::chrono::seconds(i));
    // A name longer than the limit is kept cut, and stays one entry however often it comes.
    const std::string huge(100000, 'x');
    // Both requests are cut to the same recorded name, so they must meet in one entry with a count
    // of 2.
    names.recordRequest(tv(1), huge, 404, t0 + 1h);
    names.recordRequest(tv(1), huge, 404, t0 + 1h);
    // One name asked for by more TVs than it lists: the newest are listed.
    for (int i = 0; i < 20; ++i) names.recordRequest(tv(100 + i), "shared", 404, t0 + 2h + std::chrono::seconds(i));
    const ActivityReport r = reportOf(names, t0 + 3h);
    ASSERT_EQ(r.missing.size(), kMaxMissingNames);
    EXPECT_EQ(r.missing[0].name, "shared");
    ASSERT_EQ(r.missing[0].clients.size(), kMaxClientsPerName);
    // TVs 100 to 119 asked in turn, so the list starts at 119 and runs down for as many as it may
    // hold.
    EXPECT_EQ(r.missing[0].clients.front(), tv(119));
    EXPECT_EQ(r.missing[0].clients.back(), tv(119 - static_cast<int>(kMaxClientsPerName) + 1));
    EXPECT_EQ(r.missing[1].name, huge.substr(0, kMaxRecordedName));
    EXPECT_EQ(r.missing[1].requests, 2u);
    // The limit on length holds for a client's last file too, not just for the list of missing
    // names.
    EXPECT_EQ(clientOf(r, tv(1))->lastFile.size(), kMaxRecordedName);
    EXPECT_EQ(r.missing.back().name, "gone-12");  // 0 to 11 made room for the newer ones
}

TEST(Activity, AConnectionLetsGoOfItsTvOnceTheTvIsDropped) {
    // The slot is handed in with each call of one connection and ties it to its TV's entry. That
    // entry can be dropped between two calls, so a slot must not be relied on to point at a live
    // one.
    LoopActivity loop;
    ClientSlot slot;
    loop.recordRequest(tv(0), "a.mp4", 200, t0, &slot);
    loop.recordBytes(tv(0), 10, &slot);
    // Others push the TV out while its connection still streams a reply.
    for (int i = 1; i <= static_cast<int>(kMaxClients); ++i) loop.recordRequest(tv(i), "a.mp4", 200, t0 + std::chrono::seconds(i));
    // The TV is gone by now, and neither these bytes nor the cut-off may bring it back.
    loop.recordBytes(tv(0), 20, &slot);
    loop.recordCutOff(tv(0), &slot);
    EXPECT_EQ(clientOf(reportOf(loop, t0 + 1h), tv(0)), nullptr);
    // It comes back as a new TV.
    loop.recordRequest(tv(0), "a.mp4", 200, t0 + 1h, &slot);
    loop.recordBytes(tv(0), 30, &slot);
    const ActivityReport r = reportOf(loop, t0 + 1h);
    ASSERT_NE(clientOf(r, tv(0)), nullptr);
    // Only what came after the return counts: 30 bytes, not 60, and no cut-off from before.
    EXPECT_EQ(clientOf(r, tv(0))->requests, 1u);
    EXPECT_EQ(clientOf(r, tv(0))->bytes, 30u);
    EXPECT_EQ(clientOf(r, tv(0))->cutOff, 0u);
    // Its return took the place of another TV, so the list is still exactly full.
    EXPECT_EQ(r.clients.size(), kMaxClients);

    // Likewise the file it last asked for, when other names push that entry out.
    LoopActivity files;
    ClientSlot held;
    files.recordRequest(tv(0), "a.mp4", 206, t0, &held);
    // As many newer names as the list holds, so a.mp4, the oldest, is pushed out while the slot
    // was last used for it.
    for (int i = 0; i < static_cast<int>(kMaxRequestedFiles); ++i) files.recordRequest(tv(1), fmt::format("f{}.mp4", i), 200, t0 + 1s);
    files.recordRequest(tv(0), "a.mp4", 206, t0 + 2s, &held);
    // The same connection moves to another file and then repeats it. The slot has to follow: if it
    // stayed with a.mp4, that name would end up with b.mp4's time.
    files.recordRequest(tv(0), "b.mp4", 206, t0 + 3s, &held);
    files.recordRequest(tv(0), "b.mp4", 206, t0 + 4s, &held);
    const ActivityReport f = reportOf(files, t0 + 5s);
    EXPECT_EQ(f.lastRequested.at("a.mp4"), t0 + 2s);
    EXPECT_EQ(f.lastRequested.at("b.mp4"), t0 + 4s);
    // Both names took places from older ones, so the size stays at the limit.
    EXPECT_EQ(f.lastRequested.size(), kMaxRequestedFiles);
}

// One TV can have connections on several loops, each with its own record. Merging adds the counts,
// here 2 + 1 requests and 10 + 5 bytes, and takes the last file and time from the loop that saw
// the TV later.
TEST(Activity, MergesTheLoopsOfOneTv) {
    LoopActivity a, b;
    a.recordRequest(tv(1), "a.mp4", 200, t0);
    a.recordBytes(tv(1), 10);
    a.recordRequest(tv(1), "gone.mp4", 404, t0 + 1min);
    b.recordRequest(tv(1), "b.mp4", 200, t0 + 2min);
    b.recordBytes(tv(1), 5);
    b.recordRequest(tv(2), "gone.mp4", 404, t0 + 3min);
    const std::vector<LoopActivity::Copy> copies{a.copy(), b.copy()};
    const ActivityReport r = mergeActivity(copies, t0, t0 + 4min);
    ASSERT_EQ(r.clients.size(), 2u);
    const ClientActivity* one = clientOf(r, tv(1));
    EXPECT_EQ(one->requests, 3u);
    EXPECT_EQ(one->bytes, 15u);
    EXPECT_EQ(one->lastFile, "b.mp4");
    EXPECT_EQ(one->lastSeen, t0 + 2min);
    ASSERT_EQ(r.missing.size(), 1u);
    EXPECT_EQ(r.missing[0].requests, 2u);
    EXPECT_EQ(r.missing[0].lastSeen, t0 + 3min);
    // One name missing on two loops becomes one entry, with its TVs newest first across both.
    EXPECT_EQ(r.missing[0].clients, (std::vector<ClientAddress>{tv(2), tv(1)}));
}

TEST(Activity, SuggestsTheNameThatWasMeant) {
    // Two names differ only in case, separators and extension, so the cases also show which one
    // wins. An exact match beats the similar name listed before it.
    const std::vector<std::string> names{"Clinic Advert 2.mp4", "clinic-advert-2.webm", "flu_shots.mp4", "poster.png",
                                         "welcome.mp4"};
    struct Case {
        std::string asked, suggested;
    };
    for (const Case& c : {
             Case{"CLINIC-ADVERT-2.MP4", "Clinic Advert 2.mp4"},  // case, blanks against dashes
             Case{"clinic_advert_2.mov", "Clinic Advert 2.mp4"},  // and a changed extension
             Case{"clinic-advert-2.webm", "clinic-advert-2.webm"},
             Case{"flu-shots.mp4", "flu_shots.mp4"},
             Case{"welcom.mp4", "welcome.mp4"},                   // a typo
             Case{"clinic-advert-3.mp4", "Clinic Advert 2.mp4"},  // a changed number
             Case{"posters.jpg", "poster.png"},
             Case{"holiday-hours.mp4", ""},  // nothing close
             Case{"a.mp4", ""},
             Case{std::string(5000, 'w'), ""},
         }) {
        // Cut short so that the name of 5000 letters doesn't fill the failure output.
        SCOPED_TRACE(c.asked.substr(0, 40));
        EXPECT_EQ(suggestName(c.asked, names), c.suggested);
    }
    EXPECT_EQ(suggestName("advert.mp4", {}), "");
}

TEST(Activity, SaysHowLongAgoInWords) {
    // Units round down, so 2 minutes and 5 seconds is 2 minutes. A negative age, as after a clock
    // is set back, reads as "just now". The casts give every pair the same type, which the braced
    // list needs.
    for (auto [ago, words] : {std::pair{0s, "just now"}, std::pair{59s, "just now"}, std::pair{60s, "1 minute ago"},
                              std::pair{std::chrono::seconds(2min + 5s), "2 minutes ago"},
                              std::pair{std::chrono::seconds(1h), "1 hour ago"},
                              std::pair{std::chrono::seconds(23h), "23 hours ago"},
                              std::pair{std::chrono::seconds(72h), "3 days ago"}, std::pair{-5s, "just now"}}) {
        EXPECT_EQ(timeAgo(t0, t0 + ago), words);
    }
}

TEST(Activity, ShowsAddressesAsTheyAreWritten) {
    EXPECT_EQ(ClientAddress::fromV4(0x7f000002).text(), "127.0.0.2");
    std::array<std::uint8_t, 16> mapped{};
    // Ten zero bytes followed by two of 0xff mark an IPv4 address written as IPv6. It has to equal
    // the plain IPv4 form, or one TV could be listed as two.
    mapped[10] = mapped[11] = 0xff;
    mapped[12] = 10, mapped[15] = 7;
    EXPECT_EQ(ClientAddress::fromV6(mapped), ClientAddress::fromV4(0x0a000007));
    std::array<std::uint8_t, 16> loopback6{};
    // Bytes 10 and 11 are zero here, so this stays an IPv6 address and is written with its zeros
    // shortened.
    loopback6[15] = 1;
    EXPECT_EQ(ClientAddress::fromV6(loopback6).text(), "::1");
}

}  // namespace
}  // namespace qms
