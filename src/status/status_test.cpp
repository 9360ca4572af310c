// The status record built from fake network sources and a temporary folder: the facts each view
// words its own way (the views' own tests are beside them in server/).
#include "status/status.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pinning/pinned_address.hpp"
#include "server/json_text.hpp"
#include "server/media_server.hpp"
#include "server/setup_page.hpp"
#include "server/staff_wording.hpp"
#include "server/status_json.hpp"
#include "support/format.hpp"
#include "support/log_text.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"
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
    EXPECT_EQ(s.files[0].sizeBytes, 5u);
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
    EXPECT_EQ(firewallStateOf(s.firewall), FirewallState::unknown);
    EXPECT_EQ(firewallNote(s.firewall, s.port), "");
    const auto j = statusJSON(s);
    EXPECT_FALSE(j.contains("firewallNote"));
    EXPECT_FALSE(j.contains("files"));
    EXPECT_FALSE(j.contains("pinned"));
    EXPECT_FALSE(j.contains("logHint"));

    NetworkHooks network = portableNetworkHooks();
    network.firewallRulePresent = [](std::int64_t) -> Result<bool> { return false; };
    auto closed = buildStatus(server(), fakeSources({}, noLan, network));
    EXPECT_EQ(firewallStateOf(closed.firewall), FirewallState::closed);
    EXPECT_EQ(firewallNote(closed.firewall, closed.port), "the inbound rule for TCP 9111 is missing; run the downloaded file again and choose "
                                   "the network setup, or ask an administrator to allow it");
    network.firewallRulePresent = [](std::int64_t) -> Result<bool> { return true; };
    EXPECT_EQ(firewallStateOf(buildStatus(server(), fakeSources({}, noLan, network)).firewall), FirewallState::open);
}

// The firewall's own answer, where it can be had, names the case; where it cannot, the rule
// query decides as before.
TEST_F(StatusTest, TheFirewallsOwnAnswerNamesTheCase) {
    const struct Case { FirewallFinding finding; FirewallState state; std::string note; } cases[] = {
        {{FirewallVerdict::open, "Quorvela Media Server"}, FirewallState::open, ""},
        {{FirewallVerdict::firewallOff, ""}, FirewallState::open,
         "the Windows firewall is off for the network this PC is on, so it stands in no TV's way"},
        {{FirewallVerdict::noRule, ""}, FirewallState::closed,
         "the inbound rule for TCP 9111 is missing; run the downloaded file again and choose the network setup, or ask an "
         "administrator to allow it"},
        {{FirewallVerdict::blockedForProgram, "quorvela-media-server.exe"}, FirewallState::closed,
         "the firewall rule \"quorvela-media-server.exe\" blocks this program (Windows makes one when its security question "
         "is answered No or Cancel), and a block beats every allow; run the downloaded file again and choose the network "
         "setup, which removes it, or ask an administrator to"},
        {{FirewallVerdict::blockedByRule, "No 9000s"}, FirewallState::closed,
         "the firewall rule \"No 9000s\" blocks TCP 9111, and a block beats every allow; ask an administrator to remove or "
         "narrow it"},
        {{FirewallVerdict::ruleNotInForce, "Quorvela Media Server"}, FirewallState::closed,
         "the inbound rule \"Quorvela Media Server\" is turned off, or not for the kind of network this PC is on now; run "
         "the downloaded file again and choose the network setup, or ask an administrator to enable it for this network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding.rule + " " + std::to_string(static_cast<int>(c.finding.verdict)));
        NetworkHooks network = portableNetworkHooks();
        network.firewallRulePresent = [](std::int64_t) -> Result<bool> { return true; };  // not asked
        network.firewallCheck = [&c](std::int64_t) -> Result<FirewallFinding> { return c.finding; };
        const StatusInfo s = buildStatus(server(), fakeSources({}, noLan, network));
        EXPECT_EQ(firewallStateOf(s.firewall), c.state);
        EXPECT_EQ(firewallNote(s.firewall, s.port), c.note);
    }
    NetworkHooks cannotAsk = portableNetworkHooks();
    cannotAsk.firewallRulePresent = [](std::int64_t) -> Result<bool> { return false; };
    EXPECT_EQ(firewallStateOf(buildStatus(server(), fakeSources({}, noLan, cannotAsk)).firewall), FirewallState::closed)
        << "the rule query decides";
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
        FirewallState state;
        std::string note, profile;
    } cases[] = {
        {"block all incoming connections", finding(FirewallVerdict::blockAllInbound, kProfilePrivate, true), FirewallState::closed,
         "the Windows firewall blocks all incoming connections on the Private network, so every allow rule, the network "
         "setup's too, is ignored; ask an administrator to turn off \"Block all incoming connections\" for that network "
         "(Windows Security, Firewall & network protection)",
         "judged for the Private network, the one of the adapter the TVs reach this PC on"},
        {"block all, the adapter's network unknown", finding(FirewallVerdict::blockAllInbound, kProfilePrivate | kProfilePublic, false),
         FirewallState::closed,
         "the Windows firewall blocks all incoming connections on the Private, Public networks, so every allow rule, the "
         "network setup's too, is ignored; ask an administrator to turn off \"Block all incoming connections\" for that "
         "network (Windows Security, Firewall & network protection)",
         "judged for every network this PC is on (Private, Public): which one the TVs reach it on could not be learnt"},
        {"a Group Policy", finding(FirewallVerdict::groupPolicy, kProfileDomain, true), FirewallState::unknown,
         "this PC's firewall follows a Group Policy that ignores rules made on the PC, so the network setup's rule has no "
         "effect here; ask the IT department to allow TCP 9111 for this program in that Group Policy",
         ""},
        {"another firewall", finding(FirewallVerdict::takenOver, kProfilePrivate, true, "Norton \"Smart\" Firewall"),
         FirewallState::unknown,
         "another firewall, \"Norton \\\"Smart\\\" Firewall\", has taken over from the Windows firewall, and its rules "
         "decide whether the TVs get through; ask an administrator to allow TCP 9111 for this program in it",
         ""},
        {"another firewall without a name", finding(FirewallVerdict::takenOver, kProfilePrivate, true), FirewallState::unknown,
         "another firewall has taken over from the Windows firewall, and its rules decide whether the TVs get through; "
         "ask an administrator to allow TCP 9111 for this program in it",
         ""},
        {"allowed by default", finding(FirewallVerdict::allowedByDefault, kProfilePrivate, true), FirewallState::open,
         "the Windows firewall lets in whatever no rule blocks on the Private network (its default for incoming "
         "connections is allow), so no rule is needed",
         "judged for the Private network, the one of the adapter the TVs reach this PC on"},
        {"the rule, for the adapter's network", FirewallFinding{.verdict = FirewallVerdict::open, .rule = "Quorvela Media Server",
                                                                .profiles = kProfileDomain, .clinicAdapter = true},
         FirewallState::open, "", "judged for the Domain network, the one of the adapter the TVs reach this PC on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkHooks network = portableNetworkHooks();
        network.firewallCheck = [&c](std::int64_t) -> Result<FirewallFinding> { return c.finding; };
        const StatusInfo s = buildStatus(server(), fakeSources({}, noLan, network));
        EXPECT_EQ(firewallStateOf(s.firewall), c.state);
        EXPECT_EQ(firewallNote(s.firewall, s.port), c.note);
        EXPECT_EQ(firewallJudgedFor(s.firewall), c.profile);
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

using test::has;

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
        const DriveRoom room{Drive::videos, "/srv/videos", {c.freeBytes, c.sizeBytes}};
        EXPECT_EQ(room.low(), c.low);
        EXPECT_EQ(diskWarning(room).empty(), !c.low);
    }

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
    const std::string html = renderSetupPage(s).value_or("");
    EXPECT_TRUE(has(html, "<div>Videos folder: 300.0 GB free of 500.0 GB</div>"));
    EXPECT_TRUE(has(html, "<div>Log: 512.0 MB free of 200.0 GB <span class=\"pill warn\">nearly full</span></div>"));
    EXPECT_TRUE(has(html, "<h2>Disk nearly full</h2>\n<p>&#9888; Only 512.0 MB free on the drive of the log"));

    // A drive that cannot be asked is left out, and without a log file there is no log drive.
    sources.diskSpace = [](std::string_view path) -> Result<DiskSpace> { return std::unexpected(Error::onPath("disk space", path, std::make_error_code(std::errc::io_error))); };
    const StatusInfo unknown = buildStatus(MediaServer{folder.path(), state.path(), 9111, "", test::LogCapture().fn()}, sources);
    EXPECT_TRUE(unknown.disks.empty());
    EXPECT_FALSE(unknown.logBytes);
    EXPECT_FALSE(statusJSON(unknown).contains("disks"));
    EXPECT_FALSE(has(renderSetupPage(unknown).value_or(""), "Free disk space"));
    EXPECT_EQ(unknown.unreadableDisks, std::vector<Drive>{Drive::videos}) << "asked, and kept as unreadable";
    EXPECT_FALSE(unknown.logSizeUnreadable) << "no log file: nothing to read";

    // The log's folder that cannot be read: 0, as the JSON always showed, and said to be unread.
    sources.logSize = [](std::string_view) { return std::optional<std::uint64_t>(); };
    const StatusInfo unread = buildStatus(server, sources);
    EXPECT_EQ(unread.unreadableDisks, (std::vector<Drive>{Drive::videos, Drive::log}));
    EXPECT_EQ(unread.logBytes, 0u);
    EXPECT_TRUE(unread.logSizeUnreadable);
    EXPECT_EQ(statusJSON(unread)["logBytes"], 0);
}

}  // namespace
}  // namespace qms
