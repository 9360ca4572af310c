// The exposition: its lines for a known status, label values no name can break, and the endpoint.
#include "server/metrics.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <map>
#include <vector>

#include "server/media_server.hpp"
#include "support/format.hpp"
#include "support/text.hpp"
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
        // A line break in a label would carry a requester's lines into an alert's text.
        {"two\nlines", "two\uFFFDlines"},
        {"cr\rtab\tnul" + std::string(1, '\0') + "del\x7F\u0085", "cr\uFFFDtab\uFFFDnul\uFFFDdel\uFFFD\uFFFD"},
        {"bad\xFF\xC3(", "bad\uFFFD\uFFFD("},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is not UTF-8
        {"vid\u00E9o \u65E5\u672C.mp4", "vid\u00E9o \u65E5\u672C.mp4"},  // letters pass as they are
        // What does not show but acts: a right-to-left override, zero-width marks, a soft hyphen, a tag.
        {"\u202Egpj.exe\u200B\u00AD\uFEFF\U000E0041.mp4", "\uFFFDgpj.exe\uFFFD\uFFFD\uFFFD\uFFFD.mp4"},
        {"\\\"\n", "\\\\\\\"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(metricLabelValue(c.in), c.out);
    }
}

// The value a label carries once Prometheus has read it: the escapes undone.
std::string unescaped(std::string_view label) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '\\' && i + 1 < label.size()) ++i;
        out += label[i];
    }
    return out;
}

TEST(MetricLabelValue, ALongValueIsCutOnACharacterAndKeepsItsOwnHash) {
    const std::string a = std::string(590, 'a') + "-one.mp4";
    const std::string b = std::string(590, 'a') + "-two.mp4";
    // Three-byte letters, so a cut at the byte limit would fall inside one; and quotes, whose
    // escapes do not count against the limit.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\u65E5\"";
    for (const std::string& value : {a, b, wide}) {
        SCOPED_TRACE(value.substr(0, 20));
        const std::string label = unescaped(metricLabelValue(value));
        EXPECT_LE(label.size(), kMaxLabelValueBytes);
        EXPECT_GE(label.size(), kMaxLabelValueBytes - 3) << "no more is cut than a character";
        EXPECT_EQ(validUtf8(label), label);
        const std::size_t mark = label.rfind("\u2026");
        ASSERT_NE(mark, std::string::npos);
        EXPECT_EQ(label.size() - mark, 3u + 8u) << "an ellipsis and 8 hexadecimal digits";
        EXPECT_TRUE(value.starts_with(label.substr(0, mark)));
    }
    EXPECT_NE(metricLabelValue(a), metricLabelValue(b)) << "the hash keeps them apart";
    EXPECT_EQ(metricLabelValue(std::string(128, 'x')), std::string(128, 'x')) << "at the limit nothing is cut";
}

std::shared_ptr<const MediaReport> verdict(Plays plays) {
    auto report = std::make_shared<MediaReport>();
    report->playability.plays = plays;
    return report;
}

TEST(Metrics, TheStatusAndTheCountsAsFamilies) {
    const SystemTime started = fromTimeT(1'700'000'000);
    StatusInfo s{.version = "1.2.3", .dir = "/srv/videos", .port = 9111, .pinned = "192.168.1.250",
                 .healthState = AddressState::conflict, .healthCheckedAt = started + std::chrono::minutes(7),
                 .firewallCheckedAt = started + std::chrono::minutes(1),
                 .firewall = FirewallFinding{FirewallVerdict::noRule, ""}};
    s.startedAt = started;
    s.now = started + std::chrono::hours(3);
    s.files = {{"a.mp4", 1, "file:a.mp4", "", {}, verdict(Plays::yes)},
               {"b\"\n.mkv", 1, "", "", {}, verdict(Plays::no)},
               {"c.avi", 1, "", "", {}, verdict(Plays::no)},
               {"d.mov", 1, "", "", {}, verdict(Plays::check)},
               {"notes.txt", 1, "", "", {}, nullptr}};
    ClientActivity active{ClientAddress::fromV4(0xC0A8010A), started + std::chrono::hours(3), "a.mp4", 7};
    active.found = 7;
    ClientActivity quiet{ClientAddress::fromV4(0xC0A8010B), started, "a.mp4", 2};
    quiet.found = 1;
    // A laptop that only opened pages and guessed a name: no TV.
    ClientActivity laptop{ClientAddress::fromV4(0xC0A8010C), started, "wp-login.php", 3};
    s.clients = {active, quiet, laptop};
    s.missingFiles = {{"flu\\season.mp4", 4, started + std::chrono::minutes(5), {}, ""},
                      {"once.mp4", 1, started, {}, ""},
                      {"by-a-tv.png", 1, started, {}, "", true},
                      {"wp-login.php", 9, started, {}, ""},
                      {"favicon.ico", 3, started, {}, ""}};
    s.disks = {{Drive::videos, "/srv/videos", {5ull << 30, 100ull << 30}}};
    s.unreadableDisks = {Drive::log};
    s.logBytes = 0;
    s.logSizeUnreadable = true;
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
    t.repliesCutOff = 7;
    t.fileOpenFailures = 8;
    t.replyTimes[static_cast<std::size_t>(ReplyKind::page)].buckets = {0, 0, 0, 0, 0, 1, 0, 2, 1};
    t.replyTimes[static_cast<std::size_t>(ReplyKind::page)].sum = std::chrono::milliseconds(31500);
    const ProcessStats process{.cpuSeconds = 1.5, .residentBytes = 4096, .virtualBytes = 8192, .openFds = 12,
                               .maxFds = 1024, .startTimeSeconds = 1.7e9};

    const std::string text = renderMetrics(s, t, process);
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
             "quorvela_http_replies_cut_off_total 7\n",
             "quorvela_file_open_failures_total 8\n",
             "# TYPE quorvela_http_request_duration_seconds histogram\n",
             "quorvela_http_request_duration_seconds_bucket{kind=\"page\",le=\"0.25\"} 0\n"
             "quorvela_http_request_duration_seconds_bucket{kind=\"page\",le=\"1\"} 1\n"
             "quorvela_http_request_duration_seconds_bucket{kind=\"page\",le=\"2.5\"} 1\n"
             "quorvela_http_request_duration_seconds_bucket{kind=\"page\",le=\"10\"} 3\n"
             "quorvela_http_request_duration_seconds_bucket{kind=\"page\",le=\"+Inf\"} 4\n"
             "quorvela_http_request_duration_seconds_sum{kind=\"page\"} 31.5\n"
             "quorvela_http_request_duration_seconds_count{kind=\"page\"} 4\n",
             "quorvela_http_request_duration_seconds_count{kind=\"other\"} 0\n",
             "quorvela_tv_last_seen_timestamp_seconds{address=\"192.168.1.10\"} 1700010800\n",
             "quorvela_tv_last_seen_timestamp_seconds{address=\"192.168.1.11\"} 1700000000\n",
             "quorvela_tv_requests_total{address=\"192.168.1.10\"} 7\n",
             "# TYPE quorvela_tvs_left_out_total counter\n"
             "quorvela_tvs_left_out_total{kind=\"tv\"} 2\nquorvela_tvs_left_out_total{kind=\"only_failed\"} 9746\n",
             "quorvela_folder_files 5\n",
             "quorvela_files{verdict=\"plays\"} 1\nquorvela_files{verdict=\"check\"} 1\nquorvela_files{verdict=\"wont_play\"} 2\n",
             "quorvela_file_wont_play{file=\"b\\\"\uFFFD.mkv\"} 1\nquorvela_file_wont_play{file=\"c.avi\"} 1\n",
             "quorvela_missing_names 5\n", "quorvela_missing_names_unlisted 3\n",
             "quorvela_missing_name_requests_total{name=\"by-a-tv.png\"} 1\n",
             "quorvela_missing_name_requests_total{name=\"flu\\\\season.mp4\"} 4\n",
             "quorvela_missing_name_last_requested_timestamp_seconds{name=\"flu\\\\season.mp4\"} 1700000300\n",
             "# TYPE quorvela_missing_names_left_out_total counter\n"
             "quorvela_missing_names_left_out_total{asked=\"once\"} 9938\n"
             "quorvela_missing_names_left_out_total{asked=\"repeatedly\"} 1\n",
             "quorvela_address_health{state=\"ok\"} 0\nquorvela_address_health{state=\"conflict\"} 1\n",
             "quorvela_address_health{state=\"ip-changed\"} 0\n",
             "quorvela_address_health{state=\"not-checked\"} 0\n",
             "quorvela_address_checked_timestamp_seconds 1700000420\n",
             "quorvela_address_pinned 1\n",
             "quorvela_firewall_state{state=\"open\"} 0\nquorvela_firewall_state{state=\"closed\"} 1\n"
             "quorvela_firewall_state{state=\"unknown\"} 0\n",
             "quorvela_firewall_checked_timestamp_seconds 1700000060\n",
             "quorvela_firewall_open 0\n",
             "quorvela_log_size_bytes 0\n",
             "quorvela_log_size_readable 0\n",
             "quorvela_disk_free_bytes{drive=\"videos\"} 5368709120\n",
             "quorvela_disk_low{drive=\"videos\"} 0\nquorvela_disk_low{drive=\"log\"} 0\n",
             "quorvela_disk_state{drive=\"videos\",state=\"ok\"} 1\n"
             "quorvela_disk_state{drive=\"videos\",state=\"low\"} 0\n"
             "quorvela_disk_state{drive=\"videos\",state=\"unreadable\"} 0\n"
             "quorvela_disk_state{drive=\"log\",state=\"ok\"} 0\n"
             "quorvela_disk_state{drive=\"log\",state=\"low\"} 0\n"
             "quorvela_disk_state{drive=\"log\",state=\"unreadable\"} 1\n",
             "# TYPE process_cpu_seconds_total counter\nprocess_cpu_seconds_total 1.5\n",
             "process_resident_memory_bytes 4096\n",
             "process_virtual_memory_bytes 8192\n",
             "process_open_fds 12\n",
             "process_max_fds 1024\n",
             "# TYPE process_start_time_seconds gauge\nprocess_start_time_seconds ",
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
        EXPECT_TRUE(family.starts_with("quorvela_") || family.starts_with("process_")) << family;
    }
    EXPECT_GT(lines, 40u);
    for (const char* absent : {"192.168.1.12", "once.mp4", "wp-login.php", "favicon.ico"}) {
        EXPECT_FALSE(has(text, absent)) << absent << " has no series";
    }
}

// What alerts hold on never vanishes: a check not made yet, or one that failed, is a state.
TEST(Metrics, UnknownIsAStateNotAGap) {
    StatusInfo unknown{.version = "1.2.3", .folderNote = "it was moved"};
    unknown.disks = {{Drive::videos, "/v", {1ull << 20, 100ull << 30}}};
    const std::string bare = renderMetrics(unknown, {});
    for (const char* line : {
             "quorvela_address_health{state=\"not-checked\"} 1\n",
             "quorvela_address_health{state=\"unknown\"} 0\n",
             "quorvela_address_checked_timestamp_seconds 0\n",
             "quorvela_firewall_state{state=\"unknown\"} 1\n",
             "quorvela_firewall_checked_timestamp_seconds 0\n",
             "quorvela_disk_low{drive=\"videos\"} 1\nquorvela_disk_low{drive=\"log\"} 0\n",
             "quorvela_disk_state{drive=\"videos\",state=\"low\"} 1\n",
             "quorvela_disk_state{drive=\"log\",state=\"ok\"} 0\n"
             "quorvela_disk_state{drive=\"log\",state=\"low\"} 0\n"
             "quorvela_disk_state{drive=\"log\",state=\"unreadable\"} 0\n",
             "quorvela_log_size_bytes 0\n", "quorvela_log_size_readable 1\n",
             "quorvela_folder_served 0\n",
             "quorvela_address_pinned 0\n",
         }) {
        EXPECT_TRUE(has(bare, line)) << line;
    }
    EXPECT_FALSE(has(bare, "quorvela_firewall_open")) << "kept for dashboards only while it is known";
    EXPECT_FALSE(has(bare, "process_")) << "figures the system did not give are left out";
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

// The series an exposition writes more than once (a scrape checker refuses the whole exposition).
std::vector<std::string> repeatedSeries(const std::string& text) {
    std::map<std::string, int> seen;
    std::vector<std::string> repeated;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.starts_with('#')) continue;
        const std::string series(line.substr(0, line.rfind(' ')));
        if (++seen[series] == 2) repeated.push_back(series);
    }
    return repeated;
}

// Names that differ but show the same once their hidden characters are replaced or they are cut:
// each still makes one series, and a missing name's requests are all counted under it.
TEST(Metrics, NamesThatShowTheSameMakeOneSeries) {
    const std::string a120(120, 'a');
    struct Case { std::string first, second; } cases[] = {
        {"a\x01.mp4", "a\x02.mp4"},                  // two control characters
        {"a\u202E.mp4", "a\u200B.mp4"},              // a direction override and a zero-width space
        {"a\xFF.mp4", "a\uFFFD.mp4"},                // broken UTF-8 and the replacement character itself
        {"a\n.mp4", "a\r.mp4"},
        {"a" + std::string(1, '\0') + ".mp4", "a\x7F.mp4"},  // %00 and DEL
        // Long names that share their first 117 bytes and whose 32-bit hashes happen to be equal.
        {a120 + "0317786.mp4", a120 + "1056240.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(metricLabelValue(c.first));
        ASSERT_EQ(metricLabelValue(c.first), metricLabelValue(c.second)) << "the case no longer collides";
        StatusInfo s{.version = "1"};
        s.missingFiles = {{c.first, 2, fromTimeT(1'700'000'100)}, {c.second, 3, fromTimeT(1'700'000'200)}};
        s.files = {{c.first, 1, "", "", {}, verdict(Plays::no)}, {c.second, 1, "", "", {}, verdict(Plays::no)}};
        const std::string text = renderMetrics(s, {});
        EXPECT_EQ(repeatedSeries(text), std::vector<std::string>{});
        const std::string name = metricLabelValue(c.first);
        EXPECT_TRUE(has(text, fmt::format("quorvela_missing_name_requests_total{{name=\"{}\"}} 5\n", name)));
        EXPECT_TRUE(has(text, fmt::format("quorvela_missing_name_last_requested_timestamp_seconds{{name=\"{}\"}} 1700000200\n", name)));
        EXPECT_TRUE(has(text, fmt::format("quorvela_file_wont_play{{file=\"{}\"}} 1\n", name)));
    }
    // A name written to look like another's cut label stays apart from it.
    const std::string longName = std::string(200, 'b') + ".mp4";
    const std::string lookalike = unescaped(metricLabelValue(longName));
    StatusInfo s{.version = "1"};
    s.files = {{longName, 1, "", "", {}, verdict(Plays::no)}, {lookalike, 1, "", "", {}, verdict(Plays::no)}};
    EXPECT_EQ(repeatedSeries(renderMetrics(s, {})), std::vector<std::string>{});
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
    // Asked once, but by a TV that was sent a file: a screen showing black.
    EXPECT_TRUE(has(got.body, "quorvela_missing_name_requests_total{name=\"gone\uFFFD\\\".mp4\"} 1\n")) << got.body;
    EXPECT_TRUE(has(got.body, "quorvela_http_request_duration_seconds_count{kind=\"file\"} 1\n"));
    EXPECT_TRUE(has(got.body, "quorvela_http_request_duration_seconds_count{kind=\"other\"} 1\n")) << "the 404";
    EXPECT_TRUE(has(got.body, "process_resident_memory_bytes "));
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

// A scrape reports what the last check found and asks the network nothing; a page still asks, and
// what it found is then what a scrape reports, with when.
TEST(MetricsEndpoint, AScrapeReportsTheLastChecksAndNeverProbes) {
    test::TempDir folder, state;
    std::atomic<int> probes{0}, firewallAsked{0};
    MediaServer settings{folder.path(), state.path(), 9111, "", test::LogCapture().fn()};
    settings.statusSources.addressHealth = [&](std::string_view) {
        ++probes;
        return AddressHealth{AddressState::gatewayUnreachable, "gateway 192.168.1.1 did not answer ARP"};
    };
    settings.statusSources.firewall = [&](std::int64_t) -> Result<FirewallFinding> {
        ++firewallAsked;
        return FirewallFinding{FirewallVerdict::open, "Quorvela"};
    };
    settings.networkChecks = std::make_shared<NetworkChecks>([] { return fromTimeT(1'700'000'000); });
    test::RunningServer server(std::move(settings));

    const auto before = test::request(server.port(), "GET", "/metrics");
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(firewallAsked, 0);
    EXPECT_TRUE(has(before.body, "quorvela_address_health{state=\"not-checked\"} 1\n"));
    EXPECT_TRUE(has(before.body, "quorvela_firewall_state{state=\"unknown\"} 1\n"));
    EXPECT_TRUE(has(before.body, "quorvela_firewall_checked_timestamp_seconds 0\n"));

    EXPECT_EQ(test::request(server.port(), "GET", "/status.json").status, 200u);
    EXPECT_EQ(probes, 1);
    const auto after = test::request(server.port(), "GET", "/metrics");
    EXPECT_EQ(probes, 1) << "the scrape asked nothing";
    EXPECT_EQ(firewallAsked, 1);
    EXPECT_TRUE(has(after.body, "quorvela_address_health{state=\"gateway-unreachable\"} 1\n"));
    EXPECT_TRUE(has(after.body, "quorvela_address_health{state=\"not-checked\"} 0\n"));
    EXPECT_TRUE(has(after.body, "quorvela_address_checked_timestamp_seconds 1700000000\n"));
    EXPECT_TRUE(has(after.body, "quorvela_firewall_state{state=\"open\"} 1\n"));
    EXPECT_TRUE(has(after.body, "quorvela_firewall_open 1\n"));
    EXPECT_TRUE(has(after.body, "quorvela_http_request_duration_seconds_count{kind=\"metrics\"} 1\n")) << "the first scrape";
    EXPECT_TRUE(has(after.body, "quorvela_http_request_duration_seconds_count{kind=\"page\"} 1\n"));
}

// A page whose look at the network hangs (a gateway that does not answer, a firewall query that
// does not return) holds no scrape: the scrape is answered while the page is still waiting.
TEST(MetricsEndpoint, AScrapeIsAnsweredWhileAPageWaitsOnTheNetwork) {
    test::TempDir folder, state;
    std::mutex mutex;
    std::condition_variable changed;
    bool probing = false, released = false;
    MediaServer settings{folder.path(), state.path(), 9111, "", test::LogCapture().fn()};
    settings.statusSources.addressHealth = [&](std::string_view) {
        std::unique_lock held(mutex);
        probing = true;
        changed.notify_all();
        changed.wait(held, [&] { return released; });
        return AddressHealth{AddressState::gatewayUnreachable, "gateway 192.168.1.1 did not answer ARP"};
    };
    settings.networkChecks = std::make_shared<NetworkChecks>(systemWallClock());
    test::RunningServer server(std::move(settings));
    // The page goes on once this test ends, whatever it found, so the server can stop.
    struct Release {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& released;
        ~Release() {
            const std::lock_guard held(mutex);
            released = true;
            changed.notify_all();
        }
    } release{mutex, changed, released};

    test::HttpConnection page(server.port());
    page.send("GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n");
    {
        std::unique_lock held(mutex);
        changed.wait(held, [&] { return probing; });
    }
    test::HttpConnection scrape(server.port());
    scrape.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(scrape.readableWithin(30)) << "the scrape waited for the page's probe";
    const auto scraped = scrape.read();
    ASSERT_TRUE(scraped);
    EXPECT_EQ(scraped->status, 200u);
    EXPECT_TRUE(has(scraped->body, "quorvela_address_health{state=\"not-checked\"} 1\n"));
    EXPECT_FALSE(page.readableWithin(0)) << "the page is still waiting";
}

}  // namespace
}  // namespace qms
