// The setup page from status records made here: each row, each variant, and how names show.
#include "server/setup_page.hpp"

#include <gtest/gtest.h>

#include "server/app_icon.hpp"
#include "server/media_server.hpp"
#include "server/status_json.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

std::string page(const StatusInfo& s) {
    auto r = renderSetupPage(s);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : "";
}

using test::has;

// The favicon is the program's own icon, carried in the page so that no path of the folder is
// taken for it.
TEST(SetupPage, TheFaviconIsTheProgramsIcon) {
    ASSERT_TRUE(prepareSetupPage());
    const std::string html = page(StatusInfo{.version = "0.8.0", .dir = "/srv/videos", .port = 9111});
    const std::string start = "<link rel=\"icon\" href=\"data:image/svg+xml,";
    const auto at = html.find(start);
    ASSERT_NE(at, std::string::npos);
    const std::string href = html.substr(at + start.size(), html.find('"', at + start.size()) - at - start.size());
    std::string svg;
    for (std::size_t i = 0; i < href.size(); ++i) {
        if (href[i] == '%' && i + 2 < href.size()) {
            svg += static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            svg += href[i];
        }
    }
    EXPECT_EQ(svg, kAppIconSvg);
    EXPECT_TRUE(svg.starts_with("<svg"));
}

// Any LAN client can put a name on the staff page: every character of it shows, and none turns
// the text around it.
TEST(SetupPage, RequestedNamesShowEveryCharacter) {
    const auto ctl = [](std::string_view code) { return "<span class=\"ctl\">&lt;U+" + std::string(code) + "&gt;</span>"; };
    struct Case { std::string name, html; } cases[] = {
        {"poster.png", "poster.png"},
        {"invoice\u202Egnp.exe", "invoice" + ctl("202E") + "gnp.exe"},
        {"\u2066a\u2069\u200E\u200F\u061C", ctl("2066") + "a" + ctl("2069") + ctl("200E") + ctl("200F") + ctl("061C")},
        {"\u202A\u202B\u202C\u202D", ctl("202A") + ctl("202B") + ctl("202C") + ctl("202D")},
        {std::string("a\0b\tc\x7F", 6), "a" + ctl("0000") + "b" + ctl("0009") + "c" + ctl("007F")},
        {"\u0085\u009B[31m", ctl("0085") + ctl("009B") + "[31m"},
        {"<b>&\"'", "&lt;b&gt;&amp;&#34;&#39;"},
        {"\xFF\u00E9\u200Dx", "\uFFFD\u00E9\u200Dx"},  // a joiner shapes letters; it does not turn text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(visibleRequestedName(c.name), c.html);
    }
}

TEST(SetupPage, RowVariants) {
    ASSERT_TRUE(prepareSetupPage());
    StatusInfo base{.version = "0.8.0", .dir = "/srv/videos", .port = 9111, .primaryUrl = "http://<this-machine-ip>:9111",
                    .healthState = AddressState::unpinned};
    const std::string dynamic = page(base);
    EXPECT_TRUE(has(dynamic, "<title>Quorvela Media Server</title>"));
    EXPECT_TRUE(has(dynamic, "dynamic — run the install again and choose the network setup to make it stable</div>"));
    EXPECT_FALSE(has(dynamic, "pill bad"));
    EXPECT_TRUE(has(dynamic, "checked on Windows hosts"));
    EXPECT_FALSE(has(dynamic, ">Log<"));
    EXPECT_TRUE(has(dynamic, "<code>http://&lt;this-machine-ip&gt;:9111</code>.</li>"));
    EXPECT_TRUE(has(dynamic, "<h2>Files (0)</h2>"));
    EXPECT_TRUE(has(dynamic, "<p>Nothing here yet — copy videos into <code>/srv/videos</code> and refresh this page.</p>"));
    // No LAN address: no empty list of addresses, and no QR code of a placeholder, but why.
    EXPECT_FALSE(has(dynamic, "Addresses this machine answers on"));
    EXPECT_FALSE(has(dynamic, "id=\"qr\""));
    EXPECT_TRUE(has(dynamic, "No QR code yet: this PC has no network address the TVs could reach."));

    StatusInfo conflict = base;
    conflict.pinned = "192.168.1.250";
    conflict.healthState = AddressState::conflict;
    conflict.firewall = FirewallFinding{FirewallVerdict::noRule, ""};
    conflict.logHint = "/var/log/quorvela";
    const std::string fixed = page(conflict);
    EXPECT_TRUE(has(fixed, "fixed at <code>192.168.1.250</code> <span class=\"pill ok\">stable</span> <span class=\"pill bad\">conflict detected</span>"));
    EXPECT_TRUE(has(fixed, "<span class=\"pill warn\">not open yet</span> — the inbound rule for TCP 9111 is missing"));
    EXPECT_TRUE(has(fixed, "<div class=\"label\">Log</div><div><code>/var/log/quorvela</code></div>"));

    StatusInfo moved = base;
    moved.healthState = AddressState::ipChanged;
    moved.firewall = FirewallFinding{FirewallVerdict::open, ""};
    moved.urls = {{"eth0", "10.0.0.7", "http://10.0.0.7:9111", true}, {"wlan0", "10.0.0.8", "http://10.0.0.8:9111", false}};
    moved.primaryUrl = "http://10.0.0.7:9111";
    moved.files = {{"a&b's clip.mp4", 1, "file:a&b's clip.mp4", "http://10.0.0.7:9111/a&b%27s%20clip.mp4"}};
    const std::string changed = page(moved);
    EXPECT_TRUE(has(changed, "<span class=\"pill warn\">address changed</span>"));
    EXPECT_TRUE(has(changed, "<span class=\"pill ok\">open for the TVs</span>"));
    EXPECT_TRUE(has(changed, "<td class=\"name\"><a href=\"/a&amp;b%27s%20clip.mp4\">a&amp;b&apos;s clip.mp4</a></td>"));
    // Each Copy button is named for what it copies and for which file, the name only text inside
    // the attribute; the cell's text stays the value alone.
    EXPECT_TRUE(has(changed, "<td class=\"value\"><code>file:a&amp;b&apos;s clip.mp4</code><button class=\"copy\" "
                             "aria-label=\"Copy the HMIS value of a&amp;b&apos;s clip.mp4\"></button></td>"));
    EXPECT_TRUE(has(changed, "<button class=\"copy\" aria-label=\"Copy the direct URL of a&amp;b&apos;s clip.mp4\"></button>"));
    EXPECT_TRUE(has(changed, "<code id=\"serving-url\">http://10.0.0.7:9111</code><button class=\"copy\" "
                             "aria-label=\"Copy the serving URL\"></button>"));
    StatusInfo quoted = moved;
    quoted.files = {{"x\" autofocus onfocus=\"alert(1).mp4", 1, "file:x", "http://10.0.0.7:9111/x"}};
    EXPECT_TRUE(has(page(quoted), "aria-label=\"Copy the HMIS value of x&quot; autofocus onfocus=&quot;alert(1).mp4\""));
    EXPECT_TRUE(has(changed, "<div id=\"qr\" data-url=\"http://10.0.0.7:9111\" role=\"img\""));
    EXPECT_TRUE(has(changed, "<td class=\"last\">not yet</td>"));
    EXPECT_FALSE(has(changed, "a&b's"));
    EXPECT_TRUE(has(changed, "<h2>Files (1)</h2>"));
    EXPECT_TRUE(has(changed, "<code>http://10.0.0.7:9111</code> <code>http://10.0.0.8:9111</code> </p>"));

    // Another firewall or a Group Policy decides: not "checked on Windows hosts", but who decides and
    // what to ask for; and the network a verdict is for, where it was judged.
    StatusInfo elsewhere = base;
    elsewhere.firewall = FirewallFinding{.verdict = FirewallVerdict::takenOver};
    const std::string undecided = page(elsewhere);
    EXPECT_TRUE(has(undecided, "<span class=\"pill warn\">decided elsewhere</span> — another firewall has taken over from "
                               "the Windows firewall, and its rules decide whether the TVs get through; ask an "
                               "administrator to allow TCP 9111 for this program in it</div>"));
    EXPECT_FALSE(has(undecided, "checked on Windows hosts"));
    StatusInfo judged = moved;
    judged.firewall = FirewallFinding{.verdict = FirewallVerdict::open, .profiles = kProfilePrivate, .clinicAdapter = true};
    EXPECT_TRUE(has(page(judged), "<span class=\"pill ok\">open for the TVs</span> <span class=\"muted\">(judged for the "
                                  "Private network, the one of the adapter the TVs reach this PC on)</span></div>"));
    EXPECT_FALSE(has(changed, "judged for"));

    // File names are bytes on Linux; the page shows the ones that are not UTF-8 with U+FFFD, as the JSON does.
    StatusInfo latin1 = base;
    latin1.files = {{"vid\xE9o.mp4", 1, "file:vid\xE9o.mp4", "http://10.0.0.7:9111/vid%E9o.mp4"}};
    const std::string replaced = page(latin1);
    EXPECT_TRUE(has(replaced, ">vid\xEF\xBF\xBDo.mp4</a></td>"));
    EXPECT_FALSE(has(replaced, "vid\xE9o"));
}

// A drive is nearly full under 1 GiB or 5% free, whichever comes first; the page and the JSON
// say which drive and what to do, and the status build asks the drives of the folder and the log.
// Under each list, how often it left someone out to make room: only the kinds that happened, in
// words staff can act on, and nothing when nothing was left out.
TEST(SetupPage, SaysWhatTheActivityListsLeftOut) {
    ASSERT_TRUE(prepareSetupPage());
    StatusInfo s{.version = "0.8.0", .dir = "/srv/videos", .port = 9111};
    s.clients = {ClientActivity{ClientAddress::fromV4(0xC0A8010A), {}, "a.mp4", 1}};
    s.missingFiles = {MissingName{"clinic-advert.mp4", 3, {}, {}, ""}};
    EXPECT_FALSE(has(page(s), "left out")) << "nothing left out, nothing said";

    const std::string tvs = "a TV that had been sent files was left out of this list to make room for TVs seen more recently.";
    const std::string failed = "an address that never got a file was left out of this list to make room; TVs that are sent files are kept first.";
    const std::string repeated = "a name asked for more than once (or by a TV) was left out of this list to make room for names asked for more recently.";
    const std::string once = "a name asked for only once was left out of this list to make room; names asked for again are kept first.";
    struct Case {
        ClientsLeftOut clients;
        NamesLeftOut names;
        std::vector<std::string> shown, notShown;
    } cases[] = {
        {{0, 9746}, {9938, 0}, {"9746 times since the server started, " + failed, "9938 times since the server started, " + once},
         {tvs, repeated}},
        {{1, 0}, {0, 1}, {"Once since the server started, " + tvs, "Once since the server started, " + repeated}, {failed, once}},
        {{2, 3}, {0, 0}, {"2 times since the server started, " + tvs, "3 times since the server started, " + failed},
         {repeated, once}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.front());
        s.clientsLeftOut = c.clients;
        s.missingFilesLeftOut = c.names;
        const std::string html = page(s);
        for (const std::string& line : c.shown) EXPECT_TRUE(has(html, "<p class=\"muted left-out\">" + line + "</p>")) << line;
        for (const std::string& line : c.notShown) EXPECT_FALSE(has(html, line)) << line;
    }
    // Each under its own list: the TVs' before the missing names' card begins.
    s.clientsLeftOut = {0, 5};
    s.missingFilesLeftOut = {7, 0};
    const std::string html = page(s);
    const auto missingCard = html.find("id=\"missing\"");
    ASSERT_NE(missingCard, std::string::npos);
    EXPECT_LT(html.find(failed), missingCard);
    EXPECT_GT(html.find(once), missingCard);
    EXPECT_LT(html.find(once), html.find("id=\"files\""));
}

// When the log folder was refused (a link, another account's folder) the log is next to the
// state, or on standard output: the page and /status.json say where, and why.
TEST(SetupPage, SaysWhereTheLogIsWhenNotInTheUsualFolder) {
    test::TempDir folder, state;
    const std::string why = "not logging into C:\\ProgramData\\Quorvela\\ClinicServer\\logs: C:\\ProgramData\\Quorvela is a "
                            "link (a junction or symbolic link), which may lead anywhere";
    MediaServer moved{folder.path(), state.path(), 9111, state.path(), test::LogCapture().fn()};
    moved.logProblem = why + "; logging into " + state.path() + " instead";
    const StatusInfo s = buildStatus(moved, offlineStatusSources());
    EXPECT_EQ(s.logHint, state.path());
    EXPECT_EQ(s.logNote, moved.logProblem);
    const nlohmann::ordered_json json = statusJSON(s);
    EXPECT_EQ(json["logHint"], state.path());
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys.back(), "logProblem") << "an addition, after every key before it";
    EXPECT_EQ(json["logProblem"], moved.logProblem);
    ASSERT_TRUE(prepareSetupPage());
    EXPECT_TRUE(has(page(s), "<div class=\"label\">Log</div><div><code>" + state.path() +
                                 "</code> <span class=\"pill warn\">not the usual folder</span> — " + why))
        << page(s);

    MediaServer nowhere{folder.path(), state.path(), 9111, "", test::LogCapture().fn()};
    nowhere.logProblem = why + "; nor into " + state.path() + ": theirs; logging to stdout only";
    const StatusInfo out = buildStatus(nowhere, offlineStatusSources());
    EXPECT_FALSE(statusJSON(out).contains("logHint"));
    EXPECT_EQ(statusJSON(out)["logProblem"], nowhere.logProblem);
    EXPECT_TRUE(has(page(out), "<div class=\"label\">Log</div><div>standard output <span class=\"pill warn\">no log "
                               "file</span> — " + why))
        << page(out);

    const StatusInfo usual = buildStatus(MediaServer{folder.path(), state.path(), 9111, state.path(), test::LogCapture().fn()},
                                         offlineStatusSources());
    EXPECT_FALSE(statusJSON(usual).contains("logProblem"));
    EXPECT_TRUE(has(page(usual), "<div class=\"label\">Log</div><div><code>" + state.path() + "</code></div>"))
        << "as before";
}

}  // namespace
}  // namespace qms
