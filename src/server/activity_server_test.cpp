// The TVs' activity as the running server records it: from many loopback addresses, for many
// missing and hostile names, and as the setup page and /status.json then show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "status/activity_board.hpp"
#include "server/json_text.hpp"
#include "server/status_json.hpp"
#include "server/media_server.hpp"
#include "server/setup_page.hpp"
#include "status/status.hpp"
#include "support/format.hpp"
#include "support/platform.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using namespace std::chrono_literals;

using test::has;

// A file request from its own loopback address, read to its end.
unsigned askFrom(unsigned short port, const std::string& from, const std::string& target) {
    // A return of 0 means that no reply could be read, so it can't be mistaken for an HTTP status
    // in the checks.
    test::HttpConnection c(port, from);
    c.send(fmt::format("GET {} HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n\r\n", target));
    auto reply = c.read();
    return reply ? reply->status : 0;
}

// Indexes 0 to 199 end in 0.1 to 0.200, and 200 starts the next block at 1.1. Addresses stay
// distinct and valid up to index 51199, where the third number reaches 255.
std::string loopbackAddress(int i) { return fmt::format("127.20.{}.{}", i / 200, i % 200 + 1); }

// Resident memory in KiB, where this system tells it.
long residentKiB() {
    // The second number in statm counts resident pages, and the factor below takes a page as 4
    // KiB. Where the file can't be read the result is -1, which callers must tell apart from a
    // size.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return -1;
    return resident * 4;
}

// Runs a real server over two files, with an activity board whose time is the fixture's own clock.
// Tests send requests, move the clock by hand and then read the result through status(), so ages
// on the page are exact and need no waiting.
class ActivityServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The size matters: a full download must count 3000 bytes, and a range that starts at 9000
        // must lie past the end.
        folder.write("clinic-advert-2.mp4", std::string(3000, 'v'));
        folder.write("poster.png", "png");
        MediaServer settings{folder.path(), state.path(), 0, "", {}};
        // The lambda reads the clock through this, so the board may only be asked for the time
        // while the fixture lives.
        settings.activity = std::make_shared<ActivityBoard>([this] { return clock.load(); });
        server.emplace(std::move(settings));
    }
    StatusInfo status() {
        StatusSources sources = systemStatusSources(portableNetworkHooks());
        // The machine's own network is replaced by no private addresses and a failed LAN lookup.
        // Without that, the page's address list and QR code would depend on where the test runs.
        sources.privateIPv4s = [] { return std::vector<InterfaceIP>{}; };
        sources.lanIPv4 = [] { return Result<std::string>(std::unexpected(Error("none"))); };
        return buildStatus(server->settings(), sources);
    }

    test::TempDir folder, state;
    // Atomic because the server may read the time on another thread while a test moves it.
    std::atomic<SystemTime> clock{std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 9h};
    // Declared last and so destroyed first: the server is gone before the clock its board reads
    // and the folders it was given.
    std::optional<test::RunningServer> server;
};

TEST_F(ActivityServerTest, ThreeTvsAMissingNameAndAQuietOne) {
    const unsigned short port = server->port();
    EXPECT_EQ(askFrom(port, "127.0.0.4", "/poster.png"), 200u);
    // Two hours is past the limit for silence, so the first TV turns quiet while the next two,
    // seen at the new time, don't.
    clock = clock.load() + 2h;
    EXPECT_EQ(askFrom(port, "127.0.0.2", "/clinic-advert-2.mp4"), 200u);
    EXPECT_EQ(askFrom(port, "127.0.0.3", "/Clinic_Advert_3.mp4"), 404u);
    {
        test::HttpConnection c(port, "127.0.0.3");
        // The file exists but has only 3000 bytes, so a range from 9000 can't be met. This gives
        // the same TV a second kind of failure next to its 404.
        c.send("GET /clinic-advert-2.mp4 HTTP/1.1\r\nHost: tv\r\nRange: bytes=9000-\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(c.read()->status, 416u);
    }
    const StatusInfo s = status();
    ASSERT_EQ(s.clients.size(), 3u);
    // The list is newest first, so the TV last seen two hours ago comes at the end.
    EXPECT_EQ(s.clients[2].address.text(), "127.0.0.4");
    EXPECT_TRUE(isQuiet(s.clients[2], s.now));
    EXPECT_FALSE(isQuiet(s.clients[0], s.now));
    // The other two TVs were seen at the same clock reading, so their order isn't fixed. Each is
    // picked by its address, not by its place.
    const ClientActivity& player = s.clients[0].address.text() == "127.0.0.2" ? s.clients[0] : s.clients[1];
    EXPECT_EQ(player.bytes, 3000u);
    EXPECT_EQ(player.lastFile, "clinic-advert-2.mp4");
    const ClientActivity& renamed = s.clients[0].address.text() == "127.0.0.3" ? s.clients[0] : s.clients[1];
    EXPECT_EQ(renamed.notFound, 1u);
    EXPECT_EQ(renamed.unsatisfiable, 1u);
    EXPECT_EQ(renamed.bytes, 0u) << "error texts are not the TV's files";
    ASSERT_EQ(s.missingFiles.size(), 1u);
    EXPECT_EQ(s.missingFiles[0].name, "Clinic_Advert_3.mp4");
    EXPECT_EQ(s.missingFiles[0].suggestion, "clinic-advert-2.mp4");
    ASSERT_EQ(s.missingFiles[0].clients.size(), 1u);
    EXPECT_EQ(s.missingFiles[0].clients[0].text(), "127.0.0.3");
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_TRUE(s.files[0].lastRequested.has_value());  // the 416 does not count as asked for

    const std::string page = *renderSetupPage(s);
    EXPECT_TRUE(has(page, "<span class=\"pill warn\">quiet</span>"));
    EXPECT_TRUE(has(page, "did you mean <a href=\"/clinic-advert-2.mp4\">clinic-advert-2.mp4</a>?"));
    EXPECT_TRUE(has(page, "<a href=\"/poster.png\">poster.png</a>"));
    EXPECT_TRUE(has(page, "1 not found, 1 bad range"));
    EXPECT_TRUE(has(page, "2 hours ago"));
    EXPECT_FALSE(has(page, "Addresses this machine answers on"));
    EXPECT_FALSE(has(page, "id=\"qr\"")) << "no LAN address, no code";
    const auto json = statusJSON(s);
    EXPECT_EQ(json["clients"].size(), 3u);
    EXPECT_EQ(json["missingFiles"][0]["suggestion"], "clinic-advert-2.mp4");
    EXPECT_TRUE(json["files"][0].contains("lastRequested"));

    // The file comes back under the name asked for: no longer missing.
    folder.write("Clinic_Advert_3.mp4", "v");
    // No request comes in between: the entry goes because status() looks at the folder again, not
    // because the board was told anything.
    EXPECT_TRUE(status().missingFiles.empty());
}

// Windows opens poster.png for /POSTER.PNG: the TV got that file, and the page says so. Linux
// names are exact: there it is a missing name, with the file as its suggestion.
TEST_F(ActivityServerTest, AnotherLetterCaseCountsAgainstTheFileServed) {
    EXPECT_EQ(askFrom(server->port(), "127.0.0.7", "/POSTER.PNG"), kIsWindows ? 200u : 404u);
    const StatusInfo s = status();
    const auto poster = std::find_if(s.files.begin(), s.files.end(), [](const MediaFile& f) { return f.name == "poster.png"; });
    // Checked with ASSERT because the iterator is dereferenced below.
    ASSERT_NE(poster, s.files.end());
    if constexpr (kIsWindows) {
        // The clock hasn't moved since the request, so the times must match exactly.
        EXPECT_EQ(poster->lastRequested, clock.load()) << "asked for just now, not \"not yet\"";
        EXPECT_TRUE(s.missingFiles.empty());
    } else {
        EXPECT_FALSE(poster->lastRequested);
        ASSERT_EQ(s.missingFiles.size(), 1u);
        EXPECT_EQ(s.missingFiles[0].suggestion, "poster.png");
    }
    // Both spellings asked for: the later time counts, whichever spelling it came under.
    clock = clock.load() + 1min;
    // On Windows this is the second spelling of one file, and its time, a minute later, must win
    // over the one recorded for /POSTER.PNG. On Linux it is the first request that finds the file.
    EXPECT_EQ(askFrom(server->port(), "127.0.0.7", "/poster.png"), 200u);
    const StatusInfo later = status();
    EXPECT_EQ(std::find_if(later.files.begin(), later.files.end(),
                           [](const MediaFile& f) { return f.name == "poster.png"; })->lastRequested, clock.load());
}

// Names arrive percent-encoded and are recorded decoded, so the page and the JSON get raw markup,
// quotes, control characters and broken UTF-8. Each output must escape them in its own way.
TEST_F(ActivityServerTest, HostileNamesAreOnlyText) {
    const unsigned short port = server->port();
    const std::string longName(3000, 'y');
    for (const std::string& target : std::vector<std::string>{"/%3Cscript%3Ealert(1)%3Cscript%3E.mp4", "/%22quoted%27%20%26amp.mp4",
                                     "/a%00b%0Ac.mp4", "/%FF%FEbad.mp4", "/" + longName}) {
        EXPECT_EQ(askFrom(port, "127.0.0.9", target), 404u) << target;
    }
    const StatusInfo s = status();
    // Five different names give five entries, so neither the NUL byte nor the overlong name makes
    // one vanish.
    EXPECT_EQ(s.missingFiles.size(), 5u);
    const std::string page = *renderSetupPage(s);
    // Looks for the tag together with its text, so a script tag of the page's own wouldn't fail
    // the check.
    EXPECT_FALSE(has(page, "<script>alert"));
    EXPECT_TRUE(has(page, "&lt;script&gt;alert(1)&lt;script&gt;.mp4"));
    EXPECT_FALSE(has(page, "\"quoted'"));
    // The name itself contains "&amp". Its ampersand has to be escaped once more, or a browser
    // would show a plain "&" instead of the name asked for.
    EXPECT_TRUE(has(page, "&#34;quoted&#39; &amp;amp.mp4"));
    EXPECT_TRUE(has(page, "a<span class=\"ctl\">&lt;U+0000&gt;</span>b<span class=\"ctl\">&lt;U+000A&gt;</span>c.mp4"))
        << "control characters shown, not passed on";
    // The length is given because a plain C string would end at the NUL, and the check would then
    // look for just "a".
    EXPECT_FALSE(has(page, std::string_view("a\0b", 3)));
    // Bytes FF and FE can't occur in UTF-8, so each becomes one U+FFFD, written here as EF BF BD.
    // The literal is split because "bad" is made of hex digits, which the last \x escape would
    // otherwise swallow.
    EXPECT_TRUE(has(page, "\xEF\xBF\xBD\xEF\xBF\xBD" "bad.mp4"));
    EXPECT_TRUE(has(page, longName.substr(0, kMaxRecordedName - 1)));
    const std::string json = htmlSafeJson(statusJSON(s), 2);
    EXPECT_FALSE(has(json, "<script"));
    EXPECT_TRUE(has(json, "\\u003cscript\\u003ealert(1)\\u003cscript\\u003e.mp4"));
    EXPECT_TRUE(has(json, "a\\u0000b\\nc.mp4"));
    EXPECT_TRUE(has(json, "\\\"quoted'"));
    EXPECT_TRUE(nlohmann::json::accept(json));
}

// A flood of made-up names from 600 addresses, each on its own connection, after the clinic's TV
// last played a file and asked for the name staff must rename: the newest-first lists alone would
// have let both go. The TV keeps one connection, as a player does, so one loop sees all it does.
TEST_F(ActivityServerTest, AFloodOfMadeUpNamesLeavesTheRealTvAndItsMissingNameListed) {
    const unsigned short port = server->port();
    // The TV plays once before the loop and again at 100, 200 and 300, four rounds in all. After
    // its last round 300 more addresses and 900 names arrive, more than either list holds, so
    // being recent can't be what keeps it listed.
    constexpr int kAddresses = 600, kNamesEach = 3, kTvEvery = 100, kTvStops = 300;
    test::HttpConnection player(port, "127.0.0.2");
    // One round asks for a file that exists and for a name that doesn't. Each reply is read before
    // the next request goes out on the same connection.
    auto tvPlays = [&] {
        for (const char* target : {"/clinic-advert-2.mp4", "/clinic-advert.mp4"}) {
            player.send(fmt::format("GET {} HTTP/1.1\r\nHost: tv\r\n\r\n", target));
            auto reply = player.read();
            ASSERT_TRUE(reply) << target;
            EXPECT_EQ(reply->status, std::string_view(target) == "/clinic-advert.mp4" ? 404u : 200u) << target;
        }
    };
    tvPlays();
    for (int a = 0; a < kAddresses; ++a) {
        clock = clock.load() + 1s;
        // Address 0 is skipped because the round before the loop already stands for it.
        if (a % kTvEvery == 0 && a > 0 && a <= kTvStops) tvPlays();
        // A new connection for each address, closed at the end of the pass. All three of its
        // requests fail, which puts it among the clients that never got a file.
        test::HttpConnection c(port, loopbackAddress(a));
        for (int k = 0; k < kNamesEach; ++k) {
            c.send(fmt::format("GET /made-up-{}-{}.mp4 HTTP/1.1\r\nHost: tv\r\n\r\n", a, k));
            auto reply = c.read();
            ASSERT_TRUE(reply && reply->status == 404u) << a << " " << k;
        }
    }

    const auto got = test::request(port, "GET", "/status.json");
    ASSERT_EQ(got.status, 200u);
    const auto json = nlohmann::json::parse(got.body);
    ASSERT_EQ(json["clients"].size(), kMaxClients);
    const auto tv = std::find_if(json["clients"].begin(), json["clients"].end(),
                                 [](const auto& c) { return c["address"] == "127.0.0.2"; });
    ASSERT_NE(tv, json["clients"].end()) << "the TV that plays from here is listed";
    // Four rounds of two requests make 8. A lower count would mean the TV had been dropped and had
    // started again from nothing.
    EXPECT_EQ((*tv)["requests"], 2 * (kTvStops / kTvEvery + 1));
    ASSERT_EQ(json["missingFiles"].size(), kMaxMissingNames);
    const auto advert = std::find_if(json["missingFiles"].begin(), json["missingFiles"].end(),
                                     [](const auto& m) { return m["name"] == "clinic-advert.mp4"; });
    ASSERT_NE(advert, json["missingFiles"].end()) << "the name it asks for is listed";
    EXPECT_EQ((*advert)["requests"], kTvStops / kTvEvery + 1);
    EXPECT_EQ((*advert)["suggestion"], "clinic-advert-2.mp4");
    // Whichever loop each connection met: every address came in once, and all but the 255 listed
    // beside the TV were left out; likewise every made-up name but 63.
    EXPECT_EQ(json["clientsLeftOut"], (nlohmann::json{{"tvs", 0}, {"onlyFailed", kAddresses - (kMaxClients - 1)}}));
    // 600 addresses with 3 names each make 1800 names asked for once. With 63 of them listed
    // beside the TV's own, 1737 are left out.
    EXPECT_EQ(json["missingFilesLeftOut"],
              (nlohmann::json{{"askedOnce", kAddresses * kNamesEach - (kMaxMissingNames - 1)}, {"repeated", 0}}));
    // And the page says so under each list.
    const std::string page = *renderSetupPage(status());
    EXPECT_TRUE(has(page, fmt::format("{} times since the server started, an address that never got a file",
                                      kAddresses - (kMaxClients - 1))));
    EXPECT_TRUE(has(page, fmt::format("{} times since the server started, a name asked for only once",
                                      kAddresses * kNamesEach - (kMaxMissingNames - 1))));
}

TEST_F(ActivityServerTest, MemoryStaysFlatWhateverTheClientsSend) {
    const unsigned short port = server->port();
    int next = 0;
    // A second apart, so that "newest first" has one answer.
    auto tick = [&] { clock = clock.load() + 1s; };
    // The counter runs on across both loops and both rounds, so file requests come from new
    // addresses and missing names are new each time. The names come from just 50 addresses, which
    // keeps the second loop about names.
    auto round = [&](int clients, int names) {
        for (int i = 0; i < clients; ++i, ++next, tick()) askFrom(port, loopbackAddress(next), "/poster.png");
        for (int i = 0; i < names; ++i, ++next, tick()) {
            askFrom(port, loopbackAddress(next % 50), fmt::format("/gone-{}-{}.mp4", next, std::string(900, 'n')));
        }
    };
    // Fills both lists beyond their limits before the first measurement, so the growth measured
    // later isn't just the lists filling up.
    round(static_cast<int>(kMaxClients) + 50, static_cast<int>(kMaxMissingNames) + 50);
    const long before = residentKiB();
    round(400, 300);
    const long after = residentKiB();
    const StatusInfo s = status();
    EXPECT_EQ(s.clients.size(), kMaxClients);
    EXPECT_EQ(s.missingFiles.size(), kMaxMissingNames);
    // The counter has already moved past the last request, hence the minus one. With lists of 256
    // and 64 it ends at 1120, so the newest client is index 1119 % 50 = 19.
    EXPECT_EQ(s.clients.front().address.text(), loopbackAddress((next - 1) % 50));
    if constexpr (!kIsWindows) {
        // Catches the -1 of a failed reading, which would make the difference below meaningless.
        ASSERT_GT(before, 0);
        EXPECT_LT(after - before, 4 * 1024) << "KiB grown over 700 more clients and names";
    }
}

}  // namespace
}  // namespace qms
