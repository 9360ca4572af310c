#include "status/activity_merge.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/format.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;

const SystemTime t0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 9h;

ClientAddress tv(int n) { return ClientAddress::fromV4((127u << 24) | (1u << 16) | static_cast<std::uint32_t>(n)); }

const ClientActivity* clientOf(const ActivityReport& r, const ClientAddress& a) {
    for (const ClientActivity& c : r.clients) {
        if (c.address == a) return &c;
    }
    return nullptr;
}

ActivityReport reportOf(const LoopActivity& loop, SystemTime now) {
    const LoopActivity::Copy copy = loop.copy();
    return mergeActivity(std::span(&copy, 1), t0, now);
}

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
    EXPECT_FALSE(r.lastRequested.contains("old-name.mp4"));
    ASSERT_EQ(r.missing.size(), 1u);
    EXPECT_EQ(r.missing[0].name, "old-name.mp4");
    EXPECT_EQ(r.missing[0].clients, std::vector<ClientAddress>{tv(2)});
}

TEST(Activity, QuietAfterAnHourOfSilence) {
    LoopActivity loop;
    loop.recordRequest(tv(1), "a.mp4", 200, t0);
    loop.recordRequest(tv(2), "a.mp4", 200, t0 + 30min);
    for (auto [now, quiet1, quiet2] : {std::tuple{t0 + 59min, false, false}, std::tuple{t0 + 60min, false, false},
                                       std::tuple{t0 + 61min, true, false}, std::tuple{t0 + 91min, true, true}}) {
        const ActivityReport r = reportOf(loop, now);
        EXPECT_EQ(isQuiet(*clientOf(r, tv(1)), now), quiet1);
        EXPECT_EQ(isQuiet(*clientOf(r, tv(2)), now), quiet2);
    }
    EXPECT_FALSE(isQuiet(ClientActivity{}, t0));
}

TEST(Activity, DropsTheLeastRecentlySeenAtEachLimit) {
    LoopActivity tvs;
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
    names.recordRequest(tv(1), huge, 404, t0 + 1h);
    names.recordRequest(tv(1), huge, 404, t0 + 1h);
    // One name asked for by more TVs than it lists: the newest are listed.
    for (int i = 0; i < 20; ++i) names.recordRequest(tv(100 + i), "shared", 404, t0 + 2h + std::chrono::seconds(i));
    const ActivityReport r = reportOf(names, t0 + 3h);
    ASSERT_EQ(r.missing.size(), kMaxMissingNames);
    EXPECT_EQ(r.missing[0].name, "shared");
    ASSERT_EQ(r.missing[0].clients.size(), kMaxClientsPerName);
    EXPECT_EQ(r.missing[0].clients.front(), tv(119));
    EXPECT_EQ(r.missing[0].clients.back(), tv(119 - static_cast<int>(kMaxClientsPerName) + 1));
    EXPECT_EQ(r.missing[1].name, huge.substr(0, kMaxRecordedName));
    EXPECT_EQ(r.missing[1].requests, 2u);
    EXPECT_EQ(clientOf(r, tv(1))->lastFile.size(), kMaxRecordedName);
    EXPECT_EQ(r.missing.back().name, "gone-12");  // 0 to 11 made room for the newer ones
}

TEST(Activity, AConnectionLetsGoOfItsTvOnceTheTvIsDropped) {
    LoopActivity loop;
    ClientSlot slot;
    loop.recordRequest(tv(0), "a.mp4", 200, t0, &slot);
    loop.recordBytes(tv(0), 10, &slot);
    // Others push the TV out while its connection still streams a reply.
    for (int i = 1; i <= static_cast<int>(kMaxClients); ++i) loop.recordRequest(tv(i), "a.mp4", 200, t0 + std::chrono::seconds(i));
    loop.recordBytes(tv(0), 20, &slot);
    loop.recordCutOff(tv(0), &slot);
    EXPECT_EQ(clientOf(reportOf(loop, t0 + 1h), tv(0)), nullptr);
    // It comes back as a new TV.
    loop.recordRequest(tv(0), "a.mp4", 200, t0 + 1h, &slot);
    loop.recordBytes(tv(0), 30, &slot);
    const ActivityReport r = reportOf(loop, t0 + 1h);
    ASSERT_NE(clientOf(r, tv(0)), nullptr);
    EXPECT_EQ(clientOf(r, tv(0))->requests, 1u);
    EXPECT_EQ(clientOf(r, tv(0))->bytes, 30u);
    EXPECT_EQ(clientOf(r, tv(0))->cutOff, 0u);
    EXPECT_EQ(r.clients.size(), kMaxClients);

    // Likewise the file it last asked for, when other names push that entry out.
    LoopActivity files;
    ClientSlot held;
    files.recordRequest(tv(0), "a.mp4", 206, t0, &held);
    for (int i = 0; i < static_cast<int>(kMaxRequestedFiles); ++i) files.recordRequest(tv(1), fmt::format("f{}.mp4", i), 200, t0 + 1s);
    files.recordRequest(tv(0), "a.mp4", 206, t0 + 2s, &held);
    files.recordRequest(tv(0), "b.mp4", 206, t0 + 3s, &held);
    files.recordRequest(tv(0), "b.mp4", 206, t0 + 4s, &held);
    const ActivityReport f = reportOf(files, t0 + 5s);
    EXPECT_EQ(f.lastRequested.at("a.mp4"), t0 + 2s);
    EXPECT_EQ(f.lastRequested.at("b.mp4"), t0 + 4s);
    EXPECT_EQ(f.lastRequested.size(), kMaxRequestedFiles);
}

// Whether a loop's own copy marks `name` as asked by a TV.
bool nameOfCopy(const LoopActivity::Copy& copy, std::string_view name) {
    for (const MissingName& m : copy.missing) {
        if (m.name == name) return m.askedByTv;
    }
    return false;
}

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
    EXPECT_EQ(r.missing[0].clients, (std::vector<ClientAddress>{tv(2), tv(1)}));
}

// A TV's file on one loop and its one request for a missing name on another: the name is still a
// TV's; a client that was never sent a file on any loop does not make it one.
TEST(Activity, ANameIsATvsWhicheverLoopSentItTheFile) {
    LoopActivity a, b;
    a.recordRequest(tv(1), "a.mp4", 200, t0);
    b.recordRequest(tv(1), "gone.mp4", 404, t0 + 1min);
    b.recordRequest(tv(2), "guess.mp4", 404, t0 + 1min);
    a.recordRequest(tv(2), "other-guess.mp4", 404, t0 + 2min);
    ASSERT_FALSE(nameOfCopy(b.copy(), "gone.mp4")) << "the loop alone cannot tell";
    const std::vector<LoopActivity::Copy> copies{a.copy(), b.copy()};
    const ActivityReport r = mergeActivity(copies, t0, t0 + 4min);
    ASSERT_EQ(r.missing.size(), 3u);
    for (const MissingName& m : r.missing) EXPECT_EQ(m.askedByTv, m.name == "gone.mp4") << m.name;
}

const MissingName* nameOf(const ActivityReport& r, std::string_view name) {
    for (const MissingName& m : r.missing) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

// The flood that once emptied the page: 10,000 made-up names from 1,000 addresses, while a TV
// plays a file now and then and asks for the one name staff must rename, and another screen asked
// twice for a name before it fell silent. Split over one loop or two, the same rows stay and the
// same counts are left out: a loop's drops and the merge's cut add up to one loop's drops.
TEST(ActivityFlood, TheRealTvAndTheRealMissingNamesStay) {
    constexpr int kFlood = 10000, kAddresses = 1000, kEvery = 500;
    const ClientAddress realTv = tv(1500), otherScreen = tv(1501);
    for (int loops : {1, 2}) {
        SCOPED_TRACE(loops);
        std::vector<LoopActivity> loop(static_cast<std::size_t>(loops));
        SystemTime now = t0;
        auto tick = [&] { return now += 1s; };
        loop[0].recordRequest(realTv, "clinic-advert-2.mp4", 200, tick());
        loop[0].recordRequest(realTv, "clinic-advert.mp4", 404, tick());
        loop[0].recordRequest(otherScreen, "welcome.mp4", 404, tick());
        loop[0].recordRequest(otherScreen, "welcome.mp4", 404, tick());
        for (int i = 0; i < kFlood; ++i) {
            loop[static_cast<std::size_t>(i % loops)].recordRequest(tv(i % kAddresses), fmt::format("made-up-{}.mp4", i), 404, tick());
            if (i % kEvery == kEvery - 1) {
                loop[0].recordRequest(realTv, "clinic-advert-2.mp4", 206, tick());
                loop[0].recordRequest(realTv, "clinic-advert.mp4", 404, tick());
            }
        }
        std::vector<LoopActivity::Copy> copies;
        for (const LoopActivity& l : loop) copies.push_back(l.copy());
        const ActivityReport r = mergeActivity(copies, t0, tick());

        ASSERT_EQ(r.clients.size(), kMaxClients);
        const ClientActivity* player = clientOf(r, realTv);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->requests, 2u + 2u * (kFlood / kEvery));
        EXPECT_EQ(player->found, 1u + kFlood / kEvery);
        EXPECT_EQ(player->notFound, 1u + kFlood / kEvery);
        EXPECT_EQ(clientOf(r, otherScreen), nullptr) << "it never got a file: the flood's like";
        ASSERT_EQ(r.missing.size(), kMaxMissingNames);
        const MissingName* advert = nameOf(r, "clinic-advert.mp4");
        ASSERT_NE(advert, nullptr);
        EXPECT_EQ(advert->requests, 1u + kFlood / kEvery);
        EXPECT_EQ(advert->clients, std::vector<ClientAddress>{realTv});
        ASSERT_NE(nameOf(r, "welcome.mp4"), nullptr);
        EXPECT_EQ(nameOf(r, "welcome.mp4")->requests, 2u);
        // Newest first still: the TV asked last, just after the flood's last request.
        EXPECT_EQ(r.clients[0].address, realTv);
        EXPECT_EQ(r.clients[1].address, tv((kFlood - 1) % kAddresses));
        EXPECT_EQ(r.missing[0].name, "clinic-advert.mp4");
        EXPECT_EQ(r.missing[1].name, fmt::format("made-up-{}.mp4", kFlood - 1));
        // Every client came in once per request but the TV and the other screen, which came in once
        // each; every name but the two real ones likewise.
        EXPECT_EQ(r.clientsLeftOut, (ClientsLeftOut{0, kFlood + 2 - kMaxClients}));
        EXPECT_EQ(r.namesLeftOut, (NamesLeftOut{kFlood + 2 - kMaxMissingNames, 0}));
    }
}

// Which entry makes room, at each edge. Clients 0, 1, 2 … ask in that order, a second apart; each
// step's range asks once with its reply.
TEST(ActivityFlood, MakesRoomByPriority) {
    struct Step {
        int from, to;
        unsigned status;
    };
    const int full = static_cast<int>(kMaxClients);
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> kept, dropped;
        ClientsLeftOut leftOut;
    } cases[] = {
        {"full of TVs: a new TV pushes out the least recently seen TV", {{0, full + 1, 200}}, {1, full}, {0}, {1, 0}},
        {"full of TVs: a client that only fails is listed in place of the least recently seen TV",
         {{0, full, 206}, {full, full + 1, 404}}, {1, full}, {0}, {1, 0}},
        {"full of clients that only fail: the least recently seen goes", {{0, full + 1, 404}}, {1, full}, {0}, {0, 1}},
        {"TVs stay however many fail after them", {{0, 10, 304}, {10, 510, 404}}, {0, 9, 264, 509}, {10, 263}, {0, 254}},
        {"a 416 or a 412 is not a failure to keep against: 412 proves the file, 416 does not",
         {{0, 1, 412}, {1, 2, 416}, {2, full + 2, 404}}, {0, full + 1}, {1, 2}, {0, 2}},
        {"a client that only failed and then got a file is promoted",
         {{0, 1, 404}, {0, 1, 200}, {1, full + 200, 404}}, {0, 201, full + 199}, {1, 200}, {0, 200}},
        {"one that never got a file is not", {{0, 1, 404}, {1, full + 200, 404}}, {200, full + 199}, {0, 199}, {0, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopActivity loop;
        SystemTime now = t0;
        for (const Step& step : c.steps) {
            for (int i = step.from; i < step.to; ++i) loop.recordRequest(tv(i), "a.mp4", step.status, now += 1s);
        }
        const LoopActivity::Copy copy = loop.copy();
        EXPECT_EQ(copy.clientsLeftOut, c.leftOut);
        const ActivityReport r = mergeActivity(std::span(&copy, 1), t0, now);
        EXPECT_EQ(r.clientsLeftOut, c.leftOut) << "one loop: nothing more cut";
        EXPECT_LE(r.clients.size(), kMaxClients);
        for (int i : c.kept) EXPECT_NE(clientOf(r, tv(i)), nullptr) << i;
        for (int i : c.dropped) EXPECT_EQ(clientOf(r, tv(i)), nullptr) << i;
    }
}

// Likewise for the missing names. Names n0, n1 … each asked `times` times in a row by `by`
// (a TV that was sent a file, or a client that only failed).
TEST(ActivityFlood, MakesRoomForNamesByPriority) {
    const ClientAddress player = tv(900), guesser = tv(901);
    struct Step {
        int from, to, times;
        bool byTv;
    };
    const int full = static_cast<int>(kMaxMissingNames);
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> kept, dropped;
        NamesLeftOut leftOut;
    } cases[] = {
        {"all asked once: the least recently asked goes", {{0, full + 1, 1, false}}, {1, full}, {0}, {1, 0}},
        {"a name asked twice stays however many are asked once after it", {{0, 1, 2, false}, {1, 200, 1, false}},
         {0, 199}, {1, 136}, {199 - (full - 1), 0}},
        {"a name a TV asked for once stays likewise", {{0, 1, 1, true}, {1, 200, 1, false}}, {0, 199}, {1, 136},
         {199 - (full - 1), 0}},
        {"all asked again: the least recently asked goes", {{0, full + 1, 2, false}}, {1, full}, {0}, {0, 1}},
        {"a repeated name goes only when no name asked once is left",
         {{0, full - 1, 2, false}, {full - 1, full, 1, false}, {full, full + 2, 2, false}}, {1, full + 1}, {full - 1, 0},
         {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopActivity loop;
        SystemTime now = t0;
        loop.recordRequest(player, "a.mp4", 200, now);
        for (const Step& step : c.steps) {
            for (int i = step.from; i < step.to; ++i) {
                for (int k = 0; k < step.times; ++k) loop.recordRequest(step.byTv ? player : guesser, fmt::format("n{}", i), 404, now += 1s);
            }
        }
        const LoopActivity::Copy copy = loop.copy();
        EXPECT_EQ(copy.namesLeftOut, c.leftOut);
        const ActivityReport r = mergeActivity(std::span(&copy, 1), t0, now);
        EXPECT_EQ(r.namesLeftOut, c.leftOut);
        for (int i : c.kept) EXPECT_NE(nameOf(r, fmt::format("n{}", i)), nullptr) << i;
        for (int i : c.dropped) EXPECT_EQ(nameOf(r, fmt::format("n{}", i)), nullptr) << i;
    }
}

// The merge cuts as a loop would: TVs and repeated names first, whichever loop saw them, and only
// then the newest of the rest; the kept are still newest first, and what went is counted.
TEST(ActivityFlood, TheMergeKeepsTheSamePriority) {
    LoopActivity old, flood;
    SystemTime now = t0;
    for (int i = 0; i < 200; ++i) old.recordRequest(tv(i), "a.mp4", 200, now += 1s);
    for (int i = 0; i < 10; ++i) {
        old.recordRequest(tv(0), fmt::format("again-{}", i), 404, now += 1s);
        old.recordRequest(tv(2000), fmt::format("again-{}", i), 404, now += 1s);
    }
    old.recordRequest(tv(2000), "split.mp4", 404, now += 1s);
    // The other loop: 256 newer clients that only fail, each with a name of its own (tv(1000) and
    // once-0 to once-192 make room), then split.mp4 once more: twice in all.
    for (int i = 0; i < static_cast<int>(kMaxClients); ++i) {
        flood.recordRequest(tv(1000 + i), fmt::format("once-{}", i), 404, now += 1s);
    }
    flood.recordRequest(tv(2001), "split.mp4", 404, now += 1s);
    const std::vector<LoopActivity::Copy> copies{old.copy(), flood.copy()};
    EXPECT_EQ(copies[0].clientsLeftOut, (ClientsLeftOut{0, 0}));
    EXPECT_EQ(copies[1].clientsLeftOut, (ClientsLeftOut{0, 1}));
    EXPECT_EQ(copies[1].namesLeftOut, (NamesLeftOut{kMaxClients + 1 - kMaxMissingNames, 0}));

    const ActivityReport r = mergeActivity(copies, t0, now);
    // 200 TVs, then the newest 56 of the 257 that only failed, tv(2000) among the older ones.
    ASSERT_EQ(r.clients.size(), kMaxClients);
    for (int i = 0; i < 200; ++i) ASSERT_NE(clientOf(r, tv(i)), nullptr) << i;
    EXPECT_EQ(clientOf(r, tv(2000)), nullptr);
    EXPECT_EQ(clientOf(r, tv(1200)), nullptr);
    EXPECT_NE(clientOf(r, tv(1201)), nullptr);
    EXPECT_EQ(r.clients.front().address, tv(2001));
    EXPECT_EQ(r.clients.back().address, tv(1)) << "the kept are newest first, TVs among the others";
    EXPECT_TRUE(std::is_sorted(r.clients.begin(), r.clients.end(),
                               [](const ClientActivity& a, const ClientActivity& b) { return a.lastSeen > b.lastSeen; }));
    EXPECT_EQ(r.clientsLeftOut, (ClientsLeftOut{0, 1 + 201}));

    // The 10 repeated names and split.mp4 (asked once in each loop) before the newest 53 of the
    // other loop's 63 names asked once.
    ASSERT_EQ(r.missing.size(), kMaxMissingNames);
    for (int i = 0; i < 10; ++i) EXPECT_NE(nameOf(r, fmt::format("again-{}", i)), nullptr) << i;
    ASSERT_NE(nameOf(r, "split.mp4"), nullptr);
    EXPECT_EQ(nameOf(r, "split.mp4")->requests, 2u);
    EXPECT_EQ(nameOf(r, "split.mp4")->clients, (std::vector<ClientAddress>{tv(2001), tv(2000)}));
    EXPECT_EQ(nameOf(r, "once-202"), nullptr);
    EXPECT_NE(nameOf(r, "once-203"), nullptr);
    EXPECT_EQ(r.missing.front().name, "split.mp4");
    EXPECT_EQ(r.namesLeftOut, (NamesLeftOut{(kMaxClients + 1 - kMaxMissingNames) + 10, 0}));
}

TEST(Activity, ShowsAddressesAsTheyAreWritten) {
    EXPECT_EQ(ClientAddress::fromV4(0x7f000002).text(), "127.0.0.2");
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = mapped[11] = 0xff;
    mapped[12] = 10, mapped[15] = 7;
    EXPECT_EQ(ClientAddress::fromV6(mapped), ClientAddress::fromV4(0x0a000007));
    std::array<std::uint8_t, 16> loopback6{};
    loopback6[15] = 1;
    EXPECT_EQ(ClientAddress::fromV6(loopback6).text(), "::1");
}

}  // namespace
}  // namespace qms
