// The status record from fake network sources and a temporary folder, its JSON, and the page.
#include "server/status.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "pinning/pinned_address.hpp"
#include "server/json_text.hpp"
#include "server/media_server.hpp"
#include "server/app_icon.hpp"
#include "http/reply_memory_budget.hpp"
#include "server/setup_page.hpp"
#include "support/format.hpp"
#include "support/log_text.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
#include "support/version.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

// The addresses and LAN address given, the firewall and health as `network` says.
StatusSources fakeSources(std::vector<InterfaceIP> addresses, Result<std::string> lan,
                          const NetworkHooks& network = portableNetworkHooks()) {
    StatusSources sources = systemStatusSources(network);
    sources.privateIPv4s = [addresses] { return addresses; };
    sources.lanIPv4 = [lan] { return lan; };
    return sources;
}

class StatusTest : public ::testing::Test {
protected:
    MediaServer server() { return MediaServer{folder.path(), state.path(), 9111, "", log.fn()}; }
    test::TempDir folder, state;
    test::LogCapture log;
    const Result<std::string> noLan = std::unexpected(Error("no LAN IPv4 found"));
};

TEST_F(StatusTest, PrimaryURLCases) {
    ASSERT_TRUE(writePinnedAddress(state.path(), *IPAddress::parse("192.168.1.250")));
    auto pinnedOnEthernet = buildStatus(server(), fakeSources({{"Wi-Fi", "192.168.1.23"}, {"Ethernet", "192.168.1.250"}}, noLan));
    EXPECT_EQ(pinnedOnEthernet.pinned, "192.168.1.250");
    EXPECT_EQ(pinnedOnEthernet.primaryUrl, "http://192.168.1.250:9111");
    ASSERT_EQ(pinnedOnEthernet.urls.size(), 2u);
    EXPECT_FALSE(pinnedOnEthernet.urls[0].primary);
    EXPECT_TRUE(pinnedOnEthernet.urls[1].primary);

    auto pinGone = buildStatus(server(), fakeSources({{"Wi-Fi", "192.168.1.23"}}, noLan));
    EXPECT_EQ(pinGone.pinned, "192.168.1.250") << "the record still shows";
    EXPECT_EQ(pinGone.primaryUrl, "http://192.168.1.23:9111");
    EXPECT_TRUE(pinGone.urls[0].primary);

    std::filesystem::remove(toPath(joinPath({state.path(), "pinned-address.txt"})));
    auto noPinNoLan = buildStatus(server(), fakeSources({{"eth0", "10.0.0.7"}}, noLan));
    EXPECT_EQ(noPinNoLan.primaryUrl, "http://10.0.0.7:9111");
    EXPECT_TRUE(noPinNoLan.urls[0].primary);

    auto lanPreferred = buildStatus(server(), fakeSources({{"a", "10.0.0.7"}, {"b", "10.0.0.8"}}, std::string("10.0.0.8")));
    EXPECT_EQ(lanPreferred.primaryUrl, "http://10.0.0.8:9111");

    folder.write("clip.mp4", "x");
    auto nothing = buildStatus(server(), fakeSources({}, std::string("203.0.113.5")));
    EXPECT_TRUE(nothing.urls.empty());
    EXPECT_EQ(nothing.primaryUrl, "http://<this-machine-ip>:9111");
    EXPECT_EQ(nothing.files[0].url, "http://<this-machine-ip>:9111/clip.mp4");
    const std::string json = htmlSafeJson(statusJSON(nothing), 2);
    EXPECT_NE(json.find("\"primaryUrl\": \"http://\\u003cthis-machine-ip\\u003e:9111\""), std::string::npos);
    EXPECT_EQ(json.find("\"urls\""), std::string::npos);
}

TEST_F(StatusTest, FilesSortedEscapedAndFiltered) {
    for (const char* name : {"Zebra.mp4", "apple.mp4", "Apple.png", "clinic advert.mp4", ".thumbs.db"}) folder.write(name, "12345");
    folder.write("sub/inner.mp4", "x");
    // A link is not a regular file (where the system lets the test make one).
    std::error_code noLinks;
    std::filesystem::create_symlink(toPath(joinPath({folder.path(), "apple.mp4"})), toPath(joinPath({folder.path(), "link.mp4"})), noLinks);
    auto s = buildStatus(server(), fakeSources({{"eth0", "192.168.1.23"}}, noLan));
    std::vector<std::string> names;
    for (const auto& f : s.files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Apple.png", "Zebra.mp4", "apple.mp4", "clinic advert.mp4"}));
    EXPECT_EQ(s.files[3].fileVal, "file:clinic advert.mp4");
    EXPECT_EQ(s.files[3].url, "http://192.168.1.23:9111/clinic%20advert.mp4");
    EXPECT_EQ(s.files[0].size, "5 B");
}

// A file the TVs would not get is listed apart, with why and what to do, in /status.json and on the
// page, on every build: each file is opened as a request would open it. The refusals are made up
// here (the tests may run as root, which reads everything): a file moved in from another
// account's folder, a second name on Windows; a file that is only busy stays among the files.
TEST_F(StatusTest, FilesTheTVsWouldNotGetAreListedWithTheFix) {
    for (const char* name : {"advert.mp4", "moved-in.mp4", "linked.mp4", "busy.mp4"}) folder.write(name, "12345");
    StatusSources sources = fakeSources({{"eth0", "192.168.1.23"}}, noLan);
    std::vector<std::string> opened;
    sources.openToServe = [&](const HeldFolder& held, std::string_view name) -> Status {
        opened.emplace_back(name);
        const std::string where = joinPath({held.path(), name});
        if (name == "moved-in.mp4") return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::permission_denied)));
        if (name == "linked.mp4") return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::too_many_links)));
        if (name == "busy.mp4") return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::device_or_resource_busy)));
        return StatusSources::openHeldFile(held, name);
    };
    const StatusInfo s = buildStatus(server(), sources);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"advert.mp4", "busy.mp4", "linked.mp4", "moved-in.mp4"}));
    std::vector<std::string> names;
    for (const auto& f : s.files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"advert.mp4", "busy.mp4"}));
    const std::string movedReason = "this server may not read it (a file moved in from another account's folder keeps "
                                    "that folder's permissions)";
    const auto json = nlohmann::json::parse(htmlSafeJson(statusJSON(s), 2));
    EXPECT_EQ(json["filesNotServed"], nlohmann::json::parse(R"([
        {"name": "linked.mp4", "size": "5 B", "reason": "a hard link", "fix": "copy the file instead"},
        {"name": "moved-in.mp4", "size": "5 B", "reason": ")" + movedReason + R"(",
         "fix": "copy it into the folder rather than moving it"}])"));
    const std::string page = renderSetupPage(s).value_or("");
    EXPECT_TRUE(test::has(page, "<h2>In the folder but not served (2)</h2>")) << page;
    EXPECT_TRUE(test::has(page, "<li><code>linked.mp4</code> (5 B): a hard link: copy the file instead.</li>"));
    EXPECT_TRUE(test::has(page, "<li><code>moved-in.mp4</code> (5 B): this server may not read it (a file moved in from "
                                "another account&apos;s folder keeps that folder&apos;s permissions): copy it into the "
                                "folder rather than moving it.</li>"))
        << page;
    EXPECT_TRUE(test::has(page, "<h2>Files (2)</h2>"));

    // Nothing refused: neither the key nor the card.
    sources.openToServe = StatusSources::openHeldFile;
    const StatusInfo all = buildStatus(server(), sources);
    EXPECT_EQ(all.files.size(), 4u);
    EXPECT_FALSE(statusJSON(all).contains("filesNotServed"));
    EXPECT_FALSE(test::has(renderSetupPage(all).value_or(""), "not-served"));

    // A folder of more files than a build opens: the rest are listed unopened, so a page asked for
    // again and again costs a bounded number of opens whatever the folder holds.
    sources.openLimit = 2;
    opened.clear();
    sources.openToServe = [&](const HeldFolder& held, std::string_view name) -> Status {
        opened.emplace_back(name);
        return StatusSources::openHeldFile(held, name);
    };
    const StatusInfo capped = buildStatus(server(), sources);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(capped.files.size(), 4u);
}

TEST_F(StatusTest, UnknownHealthAndFirewallWithoutWindows) {
    auto s = buildStatus(server(), fakeSources({}, noLan));
    EXPECT_EQ(s.healthState, AddressState::unknown);
    EXPECT_EQ(s.firewallState, "unknown");
    EXPECT_EQ(s.firewallNote, "");
    const auto j = statusJSON(s);
    EXPECT_FALSE(j.contains("firewallNote"));
    EXPECT_FALSE(j.contains("files"));
    EXPECT_FALSE(j.contains("pinned"));
    EXPECT_FALSE(j.contains("logHint"));

    NetworkHooks network = portableNetworkHooks();
    network.firewallRulePresent = [](std::int64_t) -> Result<bool> { return false; };
    auto closed = buildStatus(server(), fakeSources({}, noLan, network));
    EXPECT_EQ(closed.firewallState, "closed");
    EXPECT_EQ(closed.firewallNote, "the inbound rule for TCP 9111 is missing; run the downloaded file again and choose "
                                   "the network setup, or ask an administrator to allow it");
    network.firewallRulePresent = [](std::int64_t) -> Result<bool> { return true; };
    EXPECT_EQ(buildStatus(server(), fakeSources({}, noLan, network)).firewallState, "open");
}

// The firewall's own answer, where it can be had, names the case; where it cannot, the rule
// query decides as before.
TEST_F(StatusTest, TheFirewallsOwnAnswerNamesTheCase) {
    const struct Case { FirewallFinding finding; std::string state, note; } cases[] = {
        {{FirewallVerdict::open, "Quorvela Media Server"}, "open", ""},
        {{FirewallVerdict::firewallOff, ""}, "open",
         "the Windows firewall is off for the network this PC is on, so it stands in no TV's way"},
        {{FirewallVerdict::noRule, ""}, "closed",
         "the inbound rule for TCP 9111 is missing; run the downloaded file again and choose the network setup, or ask an "
         "administrator to allow it"},
        {{FirewallVerdict::blockedForProgram, "quorvela-media-server.exe"}, "closed",
         "the firewall rule \"quorvela-media-server.exe\" blocks this program (Windows makes one when its security question "
         "is answered No or Cancel), and a block beats every allow; run the downloaded file again and choose the network "
         "setup, which removes it, or ask an administrator to"},
        {{FirewallVerdict::blockedByRule, "No 9000s"}, "closed",
         "the firewall rule \"No 9000s\" blocks TCP 9111, and a block beats every allow; ask an administrator to remove or "
         "narrow it"},
        {{FirewallVerdict::ruleNotInForce, "Quorvela Media Server"}, "closed",
         "the inbound rule \"Quorvela Media Server\" is turned off, or not for the kind of network this PC is on now; run "
         "the downloaded file again and choose the network setup, or ask an administrator to enable it for this network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state + " " + c.finding.rule);
        NetworkHooks network = portableNetworkHooks();
        network.firewallRulePresent = [](std::int64_t) -> Result<bool> { return true; };  // not asked
        network.firewallCheck = [&c](std::int64_t) -> Result<FirewallFinding> { return c.finding; };
        const StatusInfo s = buildStatus(server(), fakeSources({}, noLan, network));
        EXPECT_EQ(s.firewallState, c.state);
        EXPECT_EQ(s.firewallNote, c.note);
    }
    NetworkHooks cannotAsk = portableNetworkHooks();
    cannotAsk.firewallRulePresent = [](std::int64_t) -> Result<bool> { return false; };
    EXPECT_EQ(buildStatus(server(), fakeSources({}, noLan, cannotAsk)).firewallState, "closed") << "the rule query decides";
}

// The settings that hold for the whole network name their case and what an administrator does;
// where another firewall or a Group Policy decides, the state is unknown, with the note; and the
// network the verdict is for is said, the clinic adapter's or, that unknown, every current one.
TEST_F(StatusTest, TheFirewallsPolicyWideCasesAndItsNetwork) {
    auto finding = [](FirewallVerdict verdict, std::uint32_t profiles, bool clinic, std::string product = {}) {
        return FirewallFinding{.verdict = verdict, .profiles = profiles, .clinicAdapter = clinic, .product = std::move(product)};
    };
    const struct Case {
        const char* name;
        FirewallFinding finding;
        std::string state, note, profile;
    } cases[] = {
        {"block all incoming connections", finding(FirewallVerdict::blockAllInbound, kProfilePrivate, true), "closed",
         "the Windows firewall blocks all incoming connections on the Private network, so every allow rule, the network "
         "setup's too, is ignored; ask an administrator to turn off \"Block all incoming connections\" for that network "
         "(Windows Security, Firewall & network protection)",
         "judged for the Private network, the one of the adapter the TVs reach this PC on"},
        {"block all, the adapter's network unknown", finding(FirewallVerdict::blockAllInbound, kProfilePrivate | kProfilePublic, false),
         "closed",
         "the Windows firewall blocks all incoming connections on the Private, Public networks, so every allow rule, the "
         "network setup's too, is ignored; ask an administrator to turn off \"Block all incoming connections\" for that "
         "network (Windows Security, Firewall & network protection)",
         "judged for every network this PC is on (Private, Public): which one the TVs reach it on could not be learnt"},
        {"a Group Policy", finding(FirewallVerdict::groupPolicy, kProfileDomain, true), "unknown",
         "this PC's firewall follows a Group Policy that ignores rules made on the PC, so the network setup's rule has no "
         "effect here; ask the IT department to allow TCP 9111 for this program in that Group Policy",
         ""},
        {"another firewall", finding(FirewallVerdict::takenOver, kProfilePrivate, true, "Norton \"Smart\" Firewall"),
         "unknown",
         "another firewall, \"Norton \\\"Smart\\\" Firewall\", has taken over from the Windows firewall, and its rules "
         "decide whether the TVs get through; ask an administrator to allow TCP 9111 for this program in it",
         ""},
        {"another firewall without a name", finding(FirewallVerdict::takenOver, kProfilePrivate, true), "unknown",
         "another firewall has taken over from the Windows firewall, and its rules decide whether the TVs get through; "
         "ask an administrator to allow TCP 9111 for this program in it",
         ""},
        {"allowed by default", finding(FirewallVerdict::allowedByDefault, kProfilePrivate, true), "open",
         "the Windows firewall lets in whatever no rule blocks on the Private network (its default for incoming "
         "connections is allow), so no rule is needed",
         "judged for the Private network, the one of the adapter the TVs reach this PC on"},
        {"the rule, for the adapter's network", FirewallFinding{.verdict = FirewallVerdict::open, .rule = "Quorvela Media Server",
                                                                .profiles = kProfileDomain, .clinicAdapter = true},
         "open", "", "judged for the Domain network, the one of the adapter the TVs reach this PC on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkHooks network = portableNetworkHooks();
        network.firewallCheck = [&c](std::int64_t) -> Result<FirewallFinding> { return c.finding; };
        const StatusInfo s = buildStatus(server(), fakeSources({}, noLan, network));
        EXPECT_EQ(s.firewallState, c.state);
        EXPECT_EQ(s.firewallNote, c.note);
        EXPECT_EQ(s.firewallProfile, c.profile);
        const auto j = statusJSON(s);
        EXPECT_EQ(j.value("firewallProfile", ""), c.profile);
        EXPECT_EQ(j.contains("firewallProfile"), !c.profile.empty());
    }
}

TEST_F(StatusTest, ADeletedFolderIsLoggedAndListsNothing) {
    MediaServer gone{joinPath({folder.path(), "deleted"}), state.path(), 9111, "", log.fn()};
    auto s = buildStatus(gone, fakeSources({}, noLan));
    EXPECT_TRUE(s.files.empty());
    EXPECT_EQ(s.folderNote, quoteText(gone.dir) + " is not the plain folder it was: it was moved, removed or replaced by a "
                                                  "link; nothing is served from it until it is a plain folder again");
    ASSERT_EQ(log.snapshot().size(), 1u);
    // Escaped as outside text: on Windows each backslash of the path is doubled.
    EXPECT_TRUE(log.snapshot()[0].starts_with("served folder: WARNING — " + escapeLogText(gone.dir) +
                                              " was moved, removed or replaced (hold " + escapeLogText(gone.dir) + ": "))
        << log.snapshot()[0];
    (void)buildStatus(gone, fakeSources({}, noLan));
    EXPECT_EQ(log.snapshot().size(), 1u) << "said once";
}

TEST(HumanSize, Thresholds) {
    struct Case { std::int64_t n; std::string_view text; } cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {5LL * 1073741824, "5.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanSize(c.n), c.text) << c.n;
}

TEST(StatusJSON, KeyOrderAndEscaping) {
    StatusInfo s{.version = "0.8.0", .dir = "C:\\Users\\Public\\Quorvela Videos", .port = 9111, .pinned = "192.168.1.250",
                 .primaryUrl = "http://192.168.1.250:9111",
                 .urls = {{"Ethernet", "192.168.1.250", "http://192.168.1.250:9111", true}},
                 .healthState = AddressState::ok, .healthDetail = "address healthy", .firewallState = "open",
                 .files = {{"a<b>.mp4", "1 B", "file:a<b>.mp4", "http://192.168.1.250:9111/a%3Cb%3E.mp4"}},
                 .logHint = "C:\\ProgramData\\Quorvela\\ClinicServer\\logs"};
    s.clientsLeftOut = {1, 9746};
    s.missingFilesLeftOut = {9938, 2};
    EXPECT_EQ(htmlSafeJson(statusJSON(s), 2), R"({
  "version": "0.8.0",
  "dir": "C:\\Users\\Public\\Quorvela Videos",
  "port": 9111,
  "pinned": "192.168.1.250",
  "primaryUrl": "http://192.168.1.250:9111",
  "urls": [
    {
      "iface": "Ethernet",
      "ip": "192.168.1.250",
      "url": "http://192.168.1.250:9111",
      "primary": true
    }
  ],
  "addressHealth": "ok",
  "addressDetail": "address healthy",
  "firewall": "open",
  "files": [
    {
      "name": "a\u003cb\u003e.mp4",
      "size": "1 B",
      "fileValue": "file:a\u003cb\u003e.mp4",
      "url": "http://192.168.1.250:9111/a%3Cb%3E.mp4"
    }
  ],
  "logHint": "C:\\ProgramData\\Quorvela\\ClinicServer\\logs",
  "startedAt": "1970-01-01T00:00:00Z",
  "clients": [],
  "missingFiles": [],
  "clientsLeftOut": {
    "tvs": 1,
    "onlyFailed": 9746
  },
  "missingFilesLeftOut": {
    "askedOnce": 9938,
    "repeated": 2
  }
})");
    StatusInfo bad{.version = "0.8.0", .dir = std::string("bad\xFF", 4)};
    EXPECT_NE(htmlSafeJson(statusJSON(bad), -1).find("bad\xEF\xBF\xBD"), std::string::npos) << "replaced, not thrown";
}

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
                    .healthState = AddressState::unpinned, .firewallState = "unknown"};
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
    conflict.firewallState = "closed";
    conflict.firewallNote = "the inbound rule for TCP 9111 is missing; run the downloaded file again and choose the network setup, or ask an administrator to allow it";
    conflict.logHint = "/var/log/quorvela";
    const std::string fixed = page(conflict);
    EXPECT_TRUE(has(fixed, "fixed at <code>192.168.1.250</code> <span class=\"pill ok\">stable</span> <span class=\"pill bad\">conflict detected</span>"));
    EXPECT_TRUE(has(fixed, "<span class=\"pill warn\">not open yet</span> — the inbound rule for TCP 9111 is missing"));
    EXPECT_TRUE(has(fixed, "<div class=\"label\">Log</div><div><code>/var/log/quorvela</code></div>"));

    StatusInfo moved = base;
    moved.healthState = AddressState::ipChanged;
    moved.firewallState = "open";
    moved.urls = {{"eth0", "10.0.0.7", "http://10.0.0.7:9111", true}, {"wlan0", "10.0.0.8", "http://10.0.0.8:9111", false}};
    moved.primaryUrl = "http://10.0.0.7:9111";
    moved.files = {{"a&b's clip.mp4", "1 B", "file:a&b's clip.mp4", "http://10.0.0.7:9111/a&b%27s%20clip.mp4"}};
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
    quoted.files = {{"x\" autofocus onfocus=\"alert(1).mp4", "1 B", "file:x", "http://10.0.0.7:9111/x"}};
    EXPECT_TRUE(has(page(quoted), "aria-label=\"Copy the HMIS value of x&quot; autofocus onfocus=&quot;alert(1).mp4\""));
    EXPECT_TRUE(has(changed, "<div id=\"qr\" data-url=\"http://10.0.0.7:9111\" role=\"img\""));
    EXPECT_TRUE(has(changed, "<td class=\"last\">not yet</td>"));
    EXPECT_FALSE(has(changed, "a&b's"));
    EXPECT_TRUE(has(changed, "<h2>Files (1)</h2>"));
    EXPECT_TRUE(has(changed, "<code>http://10.0.0.7:9111</code> <code>http://10.0.0.8:9111</code> </p>"));

    // Another firewall or a Group Policy decides: not "checked on Windows hosts", but who decides and
    // what to ask for; and the network a verdict is for, where it was judged.
    StatusInfo elsewhere = base;
    elsewhere.firewallNote = "another firewall has taken over from the Windows firewall, and its rules decide";
    const std::string undecided = page(elsewhere);
    EXPECT_TRUE(has(undecided, "<span class=\"pill warn\">decided elsewhere</span> — another firewall has taken over from "
                               "the Windows firewall, and its rules decide</div>"));
    EXPECT_FALSE(has(undecided, "checked on Windows hosts"));
    StatusInfo judged = moved;
    judged.firewallProfile = "judged for the Private network, the one of the adapter the TVs reach this PC on";
    EXPECT_TRUE(has(page(judged), "<span class=\"pill ok\">open for the TVs</span> <span class=\"muted\">(judged for the "
                                  "Private network, the one of the adapter the TVs reach this PC on)</span></div>"));
    EXPECT_FALSE(has(changed, "judged for"));

    // File names are bytes on Linux; the page shows the ones that are not UTF-8 with U+FFFD, as the JSON does.
    StatusInfo latin1 = base;
    latin1.files = {{"vid\xE9o.mp4", "1 B", "file:vid\xE9o.mp4", "http://10.0.0.7:9111/vid%E9o.mp4"}};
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
    StatusInfo s{.version = "0.8.0", .dir = "/srv/videos", .port = 9111, .firewallState = "unknown"};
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

TEST(DiskRoom, TheFloorAndWhereItShows) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    struct Case { std::uint64_t freeBytes, sizeBytes; bool low; } cases[] = {
        {GiB, 10 * GiB, false},           // 10% and 1 GiB: fine
        {GiB - 1, 10 * GiB, true},        // under 1 GiB
        {50 * GiB, 1000 * GiB, false},    // exactly 5%
        {50 * GiB - 1, 1000 * GiB, true}, // under 5%
        {0, 0, true},                     // a drive that reports nothing is not room
        {400 * GiB, 400 * GiB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} of {}", c.freeBytes, c.sizeBytes));
        const DriveRoom room{"videos", "/srv/videos", {c.freeBytes, c.sizeBytes}};
        EXPECT_EQ(room.low(), c.low);
        EXPECT_EQ(room.warning().empty(), !c.low);
    }
    EXPECT_EQ((DriveRoom{"videos", "D:\\Videos", {800u << 20, 100 * GiB}}.warning()),
              "only 800.0 MB free on the drive of the videos folder (1% of 100.0 GB); delete videos the TVs no longer "
              "show, or free space on that drive, before a copy fails");

    test::TempDir folder, state, logs;
    logs.write("media-server.log", std::string(1000, 'x'));
    logs.write("media-server.2.log", std::string(24, 'x'));
    logs.write("other.log", std::string(5000, 'x'));
    StatusSources sources = offlineStatusSources();
    std::vector<std::string> asked;
    sources.diskSpace = [&](std::string_view path) -> Result<DiskSpace> {
        asked.emplace_back(path);
        if (path == logs.path()) return DiskSpace{GiB / 2, 200 * GiB};
        return DiskSpace{300 * GiB, 500 * GiB};
    };
    const MediaServer server{folder.path(), state.path(), 9111, logs.path(), test::LogCapture().fn()};
    const StatusInfo s = buildStatus(server, sources);
    EXPECT_EQ(asked, (std::vector<std::string>{folder.path(), logs.path()}));
    ASSERT_EQ(s.disks.size(), 2u);
    EXPECT_FALSE(s.disks[0].low());
    EXPECT_TRUE(s.disks[1].low());
    EXPECT_EQ(s.logBytes, 1024u) << "the log and its older files, nothing else of the folder";
    const nlohmann::ordered_json json = statusJSON(s);
    // Each addition comes after every key before it: the drives, the log's size, then what the
    // activity lists left out.
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"disks", "logBytes", "clientsLeftOut", "missingFilesLeftOut"}));
    EXPECT_EQ(json["logBytes"], 1024);
    EXPECT_EQ(json["disks"][1]["drive"], "log");
    EXPECT_EQ(json["disks"][1]["freeBytes"], GiB / 2);
    EXPECT_EQ(json["disks"][1]["low"], true);
    EXPECT_TRUE(json["disks"][1]["warning"].get<std::string>().starts_with("only 512.0 MB free on the drive of the log"));
    EXPECT_FALSE(json["disks"][0].contains("warning"));

    ASSERT_TRUE(prepareSetupPage());
    const std::string html = page(s);
    EXPECT_TRUE(has(html, "<div>Videos folder: 300.0 GB free of 500.0 GB</div>"));
    EXPECT_TRUE(has(html, "<div>Log: 512.0 MB free of 200.0 GB <span class=\"pill warn\">nearly full</span></div>"));
    EXPECT_TRUE(has(html, "<h2>Disk nearly full</h2>\n<p>&#9888; Only 512.0 MB free on the drive of the log"));

    // A drive that cannot be asked is left out, and without a log file there is no log drive.
    sources.diskSpace = [](std::string_view path) -> Result<DiskSpace> { return std::unexpected(Error::onPath("disk space", path, std::make_error_code(std::errc::io_error))); };
    const StatusInfo unknown = buildStatus(MediaServer{folder.path(), state.path(), 9111, "", test::LogCapture().fn()}, sources);
    EXPECT_TRUE(unknown.disks.empty());
    EXPECT_FALSE(unknown.logBytes);
    EXPECT_FALSE(statusJSON(unknown).contains("disks"));
    EXPECT_FALSE(has(page(unknown), "Free disk space"));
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

TEST(SetupPageEndpoint, GetHeadAndPost) {
    test::TempDir folder, state;
    test::RunningServer server(MediaServer{folder.path(), state.path(), 0, "", {}});
    auto get = test::request(server.port(), "GET", "/");
    EXPECT_EQ(get.status, 200u);
    EXPECT_EQ(get.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(get.header("content-length"), std::to_string(get.body.size()));
    EXPECT_FALSE(get.has("cache-control"));
    auto head = test::request(server.port(), "HEAD", "/");
    EXPECT_EQ(head.header("content-length"), get.header("content-length"));
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(test::request(server.port(), "POST", "/").status, 405u);
    auto json = test::request(server.port(), "GET", "/status.json");
    EXPECT_EQ(json.header("content-type"), "application/json");
    // The version this build carries: a release tag's, or the project's between releases.
    EXPECT_TRUE(json.body.starts_with(fmt::format("{{\n  \"version\": \"{}\",\n", kVersion))) << json.body.substr(0, 40);
    EXPECT_TRUE(json.body.ends_with("}\n"));
}

// A page far larger than one slice leaves whole, on every connection that asked for it at once,
// with nothing after it: the next reply on the connection parses where the page ends.
TEST(SetupPageEndpoint, ALargePageLeavesWholeOnEveryConnection) {
    test::TempDir folder, state;
    for (int i = 0; i < 3000; ++i) folder.write(fmt::format("waiting-room-loop-{:05d}.mp4", i), "");
    test::RunningServer server(MediaServer{folder.path(), state.path(), 0, "", {}});
    std::vector<std::unique_ptr<test::HttpConnection>> tvs;
    for (int i = 0; i < 4; ++i) {
        tvs.push_back(std::make_unique<test::HttpConnection>(server.port()));
        tvs.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\nHEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
                         "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    for (auto& tv : tvs) {
        auto page = tv->read();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200u);
        EXPECT_GT(page->body.size(), 2u * 256 * 1024) << "several slices";
        EXPECT_EQ(page->header("content-length"), std::to_string(page->body.size()));
        EXPECT_TRUE(page->body.ends_with("</html>\n"));
        EXPECT_NE(page->body.find("waiting-room-loop-02999.mp4"), std::string::npos);
        auto head = tv->read(true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200u);
        EXPECT_EQ(head->body, "");
        auto health = tv->read();
        ASSERT_TRUE(health);
        EXPECT_TRUE(health->body.starts_with("{\"dir\":")) << health->body.substr(0, 80);
    }
}

// Pages that nobody reads hold the memory budget: a new page is asked to come back later, and is
// served again once they let go.
TEST(SetupPageEndpoint, ASpentBudgetGivesA503UntilPagesLetGo) {
    test::TempDir folder, state;
    MediaServer settings{folder.path(), state.path(), 0, "", {}};
    settings.replyMemory = std::make_shared<ReplyMemoryBudget>(64 * 1024, 16 * 1024, 16 * 1024);
    auto budget = settings.replyMemory;
    test::RunningServer server(std::move(settings));
    auto unread = heldBody(budget, std::string(100 * 1024, 'p'));  // a page someone stopped reading
    ASSERT_TRUE(unread);
    for (const char* target : {"/", "/status.json"}) {
        auto busy = test::request(server.port(), "GET", target);
        EXPECT_EQ(busy.status, 503u) << target;
        EXPECT_EQ(busy.header("retry-after"), "5");
        EXPECT_EQ(busy.body, "503 Service Unavailable: the server is busy; try again shortly\n");
    }
    unread.reset();
    EXPECT_EQ(test::request(server.port(), "GET", "/").status, 200u);
    // The session lets go of the page just after its last byte left.
    for (int i = 0; i < 500 && budget->held() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(budget->held(), 0u) << "a page sent gives its memory back";
}

// A view with no room for a body of its own is answered with the last body of that view, but only
// while some reply still holds it: a body nobody holds any more is not kept alive for it.
TEST(RecentBodies, TheLastBodyOfAViewWhileItIsHeld) {
    RecentBodies recent;
    EXPECT_FALSE(recent.held("setup page"));
    auto first = std::make_shared<const std::string>("first");
    auto second = std::make_shared<const std::string>("second");
    recent.keep("setup page", first);
    recent.keep("setup page", second);
    recent.keep("status.json", first);
    EXPECT_EQ(recent.held("setup page"), second);
    EXPECT_EQ(recent.held("status.json"), first);
    second.reset();
    EXPECT_FALSE(recent.held("setup page")) << "its last reader has gone";
    EXPECT_EQ(recent.held("status.json"), first);
}

}  // namespace
}  // namespace qms
