// The exposition: its lines for a known status, label values no name can break, and the endpoint.
#include "server/metrics.hpp"

#include <gtest/gtest.h>

#include "server/media_server.hpp"
#include "support/format.hpp"
#include "support/version.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

using test::has;

TEST(MetricLabelValue, EscapesWhatTheFormatNeedsAndReplacesWhatWouldBreakALine) {
    struct Case { std::string in, out; } cases[] = {
        {"poster.png", "poster.png"},
        {R"(say "hi".mp4)", R"(say \"hi\".mp4)"},
        {R"(C:\Videos\a.mp4)", R"(C:\\Videos\\a.mp4)"},
        {"two\nlines", R"(two\nlines)"},
        {"cr\rtab\tnul" + std::string(1, '\0') + "del\x7F", "cr\uFFFDtab\uFFFDnul\uFFFDdel\uFFFD"},
        {"bad\xFF\xC3(", "bad\uFFFD\uFFFD("},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is not UTF-8
        {"vid\u00E9o \u202E.mp4", "vid\u00E9o \u202E.mp4"},  // valid text passes as it is
        {"\\\"\n", R"(\\\"\n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(metricLabelValue(c.in), c.out);
    }
}

std::shared_ptr<const MediaReport> verdict(Plays plays) {
    auto report = std::make_shared<MediaReport>();
    report->playability.plays = plays;
    return report;
}

TEST(Metrics, TheStatusAndTheCountsAsFamilies) {
    const SystemTime started = fromTimeT(1'700'000'000);
    StatusInfo s{.version = "1.2.3", .dir = "/srv/videos", .port = 9111, .pinned = "192.168.1.250",
                 .healthState = AddressState::conflict, .firewall = FirewallFinding{FirewallVerdict::noRule, ""}};
    s.startedAt = started;
    s.now = started + std::chrono::hours(3);
    s.files = {{"a.mp4", 1, "file:a.mp4", "", {}, verdict(Plays::yes)},
               {"b\"\n.mkv", 1, "", "", {}, verdict(Plays::no)},
               {"c.avi", 1, "", "", {}, verdict(Plays::no)},
               {"d.mov", 1, "", "", {}, verdict(Plays::check)},
               {"notes.txt", 1, "", "", {}, nullptr}};
    ClientActivity active{ClientAddress::fromV4(0xC0A8010A), started + std::chrono::hours(3), "a.mp4", 7};
    ClientActivity quiet{ClientAddress::fromV4(0xC0A8010B), started, "a.mp4", 2};
    s.clients = {active, quiet};
    s.missingFiles = {{"flu\\season.mp4", 4, started + std::chrono::minutes(5), {}, ""}};
    s.disks = {{Drive::videos, "/srv/videos", {5ull << 30, 100ull << 30}}, {Drive::log, "/var/log/q", {1ull << 29, 100ull << 30}}};
    s.logBytes = 4096;
    s.clientsLeftOut = {2, 9746};
    s.missingFilesLeftOut = {9938, 1};
    TrafficTotals t;
    t.replies[0][1] = 9;  // GET 2xx
    t.replies[2][3] = 2;  // other 4xx
    t.bodyBytes = 123456;
    t.connectionsOpen = 3;
    t.connectionsOpened = 10;
    t.refusedBusy = 1;
    t.refusedBadInput = 2;
    t.closedIdle = 4;
    t.closedForRoom = 5;
    t.refusedConnections = 6;

    const std::string text = renderMetrics(s, t);
    for (const char* line : {
             "# HELP quorvela_build_info The server's version, as a label; always 1.\n# TYPE quorvela_build_info gauge\n"
             "quorvela_build_info{version=\"1.2.3\"} 1\n",
             "quorvela_start_time_seconds 1700000000\n",
             "quorvela_folder_served 1\n",
             "# TYPE quorvela_http_requests_total counter\n",
             "quorvela_http_requests_total{method=\"GET\",code=\"2xx\"} 9\n",
             "quorvela_http_requests_total{method=\"HEAD\",code=\"5xx\"} 0\n",
             "quorvela_http_requests_total{method=\"other\",code=\"4xx\"} 2\n",
             "quorvela_http_response_body_bytes_total 123456\n",
             "quorvela_http_connections_open 3\n",
             "quorvela_http_connections_total 10\n",
             "quorvela_http_requests_refused_total{reason=\"busy\"} 1\n",
             "quorvela_http_requests_refused_total{reason=\"bad_request\"} 2\n",
             "quorvela_http_connections_closed_by_server_total{reason=\"idle\"} 4\n"
             "quorvela_http_connections_closed_by_server_total{reason=\"room\"} 5\n",
             "# TYPE quorvela_http_connections_refused_total counter\nquorvela_http_connections_refused_total 6\n",
             "quorvela_tvs{state=\"active\"} 1\nquorvela_tvs{state=\"quiet\"} 1\n",
             "quorvela_tv_last_seen_timestamp_seconds{address=\"192.168.1.10\"} 1700010800\n",
             "quorvela_tv_last_seen_timestamp_seconds{address=\"192.168.1.11\"} 1700000000\n",
             "quorvela_tv_requests_total{address=\"192.168.1.10\"} 7\n",
             "# TYPE quorvela_tvs_left_out_total counter\n"
             "quorvela_tvs_left_out_total{kind=\"tv\"} 2\nquorvela_tvs_left_out_total{kind=\"only_failed\"} 9746\n",
             "quorvela_folder_files 5\n",
             "quorvela_files{verdict=\"plays\"} 1\nquorvela_files{verdict=\"check\"} 1\nquorvela_files{verdict=\"wont_play\"} 2\n",
             "quorvela_file_wont_play{file=\"b\\\"\\n.mkv\"} 1\nquorvela_file_wont_play{file=\"c.avi\"} 1\n",
             "quorvela_missing_names 1\n",
             "quorvela_missing_name_requests_total{name=\"flu\\\\season.mp4\"} 4\n",
             "quorvela_missing_name_last_requested_timestamp_seconds{name=\"flu\\\\season.mp4\"} 1700000300\n",
             "# TYPE quorvela_missing_names_left_out_total counter\n"
             "quorvela_missing_names_left_out_total{asked=\"once\"} 9938\n"
             "quorvela_missing_names_left_out_total{asked=\"repeatedly\"} 1\n",
             "quorvela_address_health{state=\"ok\"} 0\nquorvela_address_health{state=\"conflict\"} 1\n",
             "quorvela_address_health{state=\"ip-changed\"} 0\n",
             "quorvela_address_pinned 1\n",
             "quorvela_firewall_open 0\n",
             "quorvela_log_size_bytes 4096\n",
             "quorvela_disk_free_bytes{drive=\"videos\"} 5368709120\n",
             "quorvela_disk_size_bytes{drive=\"log\"} 107374182400\n",
             "quorvela_disk_low{drive=\"videos\"} 0\nquorvela_disk_low{drive=\"log\"} 1\n",
         }) {
        EXPECT_TRUE(has(text, line)) << line;
    }
    // Every line is a comment or a sample of a family named before it, under the one prefix.
    std::string family;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line ends too";
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("# HELP ")) {
            family = line.substr(7, line.find(' ', 7) - 7);
            continue;
        }
        if (line.starts_with("# TYPE ")) {
            EXPECT_TRUE(line.starts_with("# TYPE " + family + " ")) << line;
            continue;
        }
        EXPECT_TRUE(line.starts_with(family)) << line;
        EXPECT_TRUE(family.starts_with("quorvela_")) << family;
    }
    EXPECT_GT(lines, 40u);

    // Unknown is left out rather than guessed: the address's health, the firewall, the drives.
    StatusInfo unknown{.version = "1.2.3", .folderNote = "it was moved"};
    const std::string bare = renderMetrics(unknown, {});
    EXPECT_FALSE(has(bare, "quorvela_address_health"));
    EXPECT_FALSE(has(bare, "quorvela_firewall_open"));
    EXPECT_FALSE(has(bare, "quorvela_disk_"));
    EXPECT_FALSE(has(bare, "quorvela_log_size_bytes"));
    EXPECT_TRUE(has(bare, "quorvela_folder_served 0\n"));
    EXPECT_TRUE(has(bare, "quorvela_address_pinned 0\n"));
}

TEST(Metrics, TheFilesThatWontPlayAreListedUpToALimitAndCountedWhole) {
    StatusInfo s{.version = "1"};
    for (std::size_t i = 0; i < kMaxListedUnplayable + 10; ++i) {
        s.files.push_back({fmt::format("bad{:04}.avi", i), 1, "", "", {}, verdict(Plays::no)});
    }
    const std::string text = renderMetrics(s, {});
    std::size_t listed = 0;
    for (std::size_t at = text.find("quorvela_file_wont_play{"); at != std::string::npos; at = text.find("quorvela_file_wont_play{", at + 1)) ++listed;
    EXPECT_EQ(listed, kMaxListedUnplayable);
    EXPECT_TRUE(has(text, fmt::format("quorvela_files{{verdict=\"wont_play\"}} {}\n", kMaxListedUnplayable + 10)));
}

// The endpoint: GET and HEAD from the status build, what a TV asked counted, other methods refused.
TEST(MetricsEndpoint, ServesTheExpositionAndCountsTheTVs) {
    test::TempDir folder, state;
    folder.write("clip.mp4", "not really a video");
    MediaServer settings{folder.path(), state.path(), 9111, "", test::LogCapture().fn()};
    settings.activity = std::make_shared<ActivityBoard>(systemWallClock());
    test::RunningServer server(std::move(settings));
    EXPECT_EQ(test::request(server.port(), "GET", "/clip.mp4").status, 200u);
    EXPECT_EQ(test::request(server.port(), "GET", "/gone%0A%22.mp4").status, 404u);

    const auto got = test::request(server.port(), "GET", "/metrics");
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.header("content-type"), kMetricsContentType);
    EXPECT_TRUE(has(got.body, fmt::format("quorvela_build_info{{version=\"{}\"}} 1\n", kVersion)));
    EXPECT_TRUE(has(got.body, "quorvela_http_requests_total{method=\"GET\",code=\"2xx\"} 1\n"));
    EXPECT_TRUE(has(got.body, "quorvela_http_requests_total{method=\"GET\",code=\"4xx\"} 1\n"));
    EXPECT_TRUE(has(got.body, "quorvela_tv_requests_total{address=\"127.0.0.1\"} 2\n"));
    EXPECT_TRUE(has(got.body, "quorvela_missing_name_requests_total{name=\"gone\\n\\\".mp4\"} 1\n"));
    EXPECT_TRUE(has(got.body, "quorvela_files{verdict=\"wont_play\"} 1\n")) << "text in an .mp4 is no video";
    EXPECT_TRUE(has(got.body, "quorvela_file_wont_play{file=\"clip.mp4\"} 1\n"));
    EXPECT_TRUE(has(got.body, "quorvela_disk_free_bytes{drive=\"videos\"} "));

    const auto head = test::request(server.port(), "HEAD", "/metrics");
    EXPECT_EQ(head.status, 200u);
    EXPECT_TRUE(head.body.empty());
    EXPECT_GT(std::stoull(head.header("content-length")), 1000u);
    const auto post = test::request(server.port(), "POST", "/metrics");
    EXPECT_EQ(post.status, 405u);
    EXPECT_EQ(post.header("allow"), "GET, HEAD");
}

}  // namespace
}  // namespace qms
