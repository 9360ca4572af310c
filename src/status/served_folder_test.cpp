// The served folder swapped while the server runs: another account moves it away and puts a link,
// or a folder holding a link, to files it may not read in its place.
#include "status/served_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "server/media_server.hpp"
#include "support/platform.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

namespace fs = std::filesystem;

struct SwappedFolder : ::testing::Test {
    test::TempDir root, secrets, state;
    test::LogCapture log;
    std::string videos;
    std::shared_ptr<std::atomic<int>> checks = std::make_shared<std::atomic<int>>(0);
    std::optional<test::RunningServer> server;

    SwappedFolder() {
        root.write("videos/clinic-advert.mp4", "advert");
        videos = joinPath({root.path(), "videos"});
        secrets.write("secret.mp4", "the payroll");
        MediaServer settings{videos, state.path(), 0, "", log.fn()};
        // Each recheck is due at once: the clock moves a recheck period per look.
        settings.folder = std::make_shared<ServedFolder>([checks = checks] {
            return std::chrono::steady_clock::time_point(ServedFolder::kRecheck * ++*checks);
        });
        server.emplace(std::move(settings));
    }
    unsigned status(std::string_view name) { return test::request(server->port(), "GET", "/" + std::string(name)).status; }
    std::string listing() { return test::request(server->port(), "GET", "/status.json").body; }
};

TEST_F(SwappedFolder, NothingOfTheReplacementIsServedOrListed) {
    ASSERT_EQ(status("clinic-advert.mp4"), 200u);
    std::error_code ec;
    fs::rename(toPath(videos), toPath(joinPath({root.path(), "moved"})), ec);
    if (ec) {
        // Windows: the folder is held without letting it be renamed, so it cannot be swapped.
        EXPECT_EQ(status("clinic-advert.mp4"), 200u) << "still the folder that was checked";
        return;
    }
    fs::create_directory_symlink(toPath(secrets.path()), toPath(videos), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(status("secret.mp4"), 404u) << "a link in the folder's place is not followed";
    EXPECT_EQ(status("clinic-advert.mp4"), 404u) << "nothing is served while the path names no plain folder";
    const std::string json = listing();
    EXPECT_EQ(json.find("secret.mp4"), std::string::npos) << json;
    EXPECT_NE(json.find("\"folderProblem\": "), std::string::npos) << json;
    const auto lines = log.snapshot();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("served folder: WARNING — ");
    }));

    // A plain folder again, holding a file of its own and a link to the secret.
    fs::remove(toPath(videos), ec);
    root.write("videos/new-advert.mp4", "new");
    fs::create_symlink(toPath(joinPath({secrets.path(), "secret.mp4"})), toPath(joinPath({videos, "secret.mp4"})), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(status("new-advert.mp4"), 200u) << "taken up again once it is a plain folder";
    EXPECT_EQ(status("secret.mp4"), 404u) << "a link in the folder is not followed";
    const std::string again = listing();
    EXPECT_EQ(again.find("secret.mp4"), std::string::npos) << again;
    EXPECT_NE(again.find("new-advert.mp4"), std::string::npos) << again;
    EXPECT_EQ(again.find("folderProblem"), std::string::npos) << again;
}

// A link to a file elsewhere, put into the folder itself, is neither served nor listed.
TEST_F(SwappedFolder, ALinkInTheFolderIsNotFollowed) {
    std::error_code ec;
    fs::create_symlink(toPath(joinPath({secrets.path(), "secret.mp4"})), toPath(joinPath({videos, "secret.mp4"})), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    EXPECT_EQ(status("secret.mp4"), 404u);
    EXPECT_EQ(listing().find("secret.mp4"), std::string::npos);
    EXPECT_EQ(status("clinic-advert.mp4"), 200u);
}

// Any signed-in account may add files to the videos folder. On Windows a hard link there to a file
// outside, one the account itself may not read, would hand the TVs whatever this server may read:
// a file with more than one name is not served, and the page says why. The link count is read
// from the file as it is opened, so a second name made after a file was listed and served counts
// too. (Wine shows a Unix hard link's count as Windows shows an NTFS one.) Elsewhere the kernel
// keeps an account from linking a file it may not read and write (fs.protected_hardlinks).
TEST_F(SwappedFolder, AHardLinkToAFileOutsideIsNotServed) {
    if (!kIsWindows) GTEST_SKIP() << "a hard link is refused on Windows only";
    std::error_code ec;
    fs::create_hard_link(toPath(joinPath({secrets.path(), "secret.mp4"})), toPath(joinPath({videos, "secret.mp4"})), ec);
    ASSERT_FALSE(ec) << ec.message();
    const test::HttpResponse linked = test::request(server->port(), "GET", "/secret.mp4");
    EXPECT_EQ(linked.status, 404u);
    EXPECT_FALSE(test::has(linked.body, "payroll"));
    const auto json = nlohmann::json::parse(listing());
    ASSERT_TRUE(json.contains("filesNotServed")) << json.dump();
    EXPECT_EQ(json["filesNotServed"], nlohmann::json::parse(R"([{"name": "secret.mp4", "size": "11 B",
                                                                 "reason": "a hard link", "fix": "copy the file instead"}])"));
    for (const auto& file : json["files"]) EXPECT_NE(file["name"], "secret.mp4") << "not among the files to enter in HMIS";
    EXPECT_TRUE(test::has(test::request(server->port(), "GET", "/").body,
                          "<li><code>secret.mp4</code> (11 B): a hard link: copy the file instead.</li>"));

    // The folder's own file, served, then given a second name outside.
    ASSERT_EQ(status("clinic-advert.mp4"), 200u);
    fs::create_hard_link(toPath(joinPath({videos, "clinic-advert.mp4"})), toPath(joinPath({secrets.path(), "copy.mp4"})), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(status("clinic-advert.mp4"), 404u) << "refused from the moment it has two names";
    fs::remove(toPath(joinPath({secrets.path(), "copy.mp4"})));
    EXPECT_EQ(status("clinic-advert.mp4"), 200u) << "one name again: served again";
}

// A folder on the way to the served folder swapped while the server runs: another account that may
// rename a parent of the videos folder moves it away and puts, under its name, a link to a place of
// its own or a folder of its own, each holding a "videos" with a file of the same name.
struct SwappedParent : ::testing::Test {
    test::TempDir root, state;
    test::LogCapture log;
    std::string parent, videos, moved, planted;
    std::shared_ptr<std::atomic<int>> checks = std::make_shared<std::atomic<int>>(0);
    std::optional<test::RunningServer> server;

    SwappedParent() {
        root.write("clinic/videos/clinic-advert.mp4", "advert");
        root.write("planted/videos/clinic-advert.mp4", "the payroll");
        parent = joinPath({root.path(), "clinic"});
        videos = joinPath({parent, "videos"});
        moved = joinPath({root.path(), "clinic-moved"});
        planted = joinPath({root.path(), "planted"});
    }
    void serve(const std::string& dir) {
        MediaServer settings{dir, state.path(), 0, "", log.fn()};
        // Each recheck is due at once: the clock moves a recheck period per look.
        settings.folder = std::make_shared<ServedFolder>([checks = checks] {
            return std::chrono::steady_clock::time_point(ServedFolder::kRecheck * ++*checks);
        });
        // As runServer does when it starts: the way to the folder is recorded before anyone asks.
        (void)settings.folder->checkedNow(dir, settings.logf);
        server.emplace(std::move(settings));
    }
    test::HttpResponse get(std::string_view path) { return test::request(server->port(), "GET", std::string(path)); }
    bool logged(std::string_view part) {
        const auto lines = log.snapshot();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return test::has(l, part); });
    }
    // Moves the parent away; false where the system refuses while the folder below it is held.
    bool moveParentAway() {
        std::error_code ec;
        fs::rename(toPath(parent), toPath(moved), ec);
        return !ec;
    }
    void putParentBack() {
        fs::remove(toPath(parent));  // the link, or nothing
        fs::rename(toPath(moved), toPath(parent));
    }
    // What staff see while nothing is served: the reason in /status.json, "not served" on the page,
    // folder_served 0 in /metrics and no file of the folder listed.
    void expectNothingServed(std::string_view reason) {
        const test::HttpResponse file = get("/clinic-advert.mp4");
        EXPECT_EQ(file.status, 404u);
        EXPECT_FALSE(test::has(file.body, "payroll"));
        const std::string json = get("/status.json").body;
        EXPECT_TRUE(test::has(json, "\"folderProblem\": ")) << json;
        EXPECT_TRUE(test::has(json, reason)) << json;
        EXPECT_FALSE(test::has(json, "\"fileValue\"")) << json;
        EXPECT_TRUE(test::has(get("/").body, "not served"));
        EXPECT_TRUE(test::has(get("/metrics").body, "quorvela_folder_served 0\n"));
        EXPECT_TRUE(logged("served folder: WARNING — ")) << "the log says why too";
    }
    void expectServedAgain() {
        const test::HttpResponse file = get("/clinic-advert.mp4");
        EXPECT_EQ(file.status, 200u);
        EXPECT_EQ(file.body, "advert");
        EXPECT_FALSE(test::has(get("/status.json").body, "folderProblem"));
        EXPECT_TRUE(test::has(get("/metrics").body, "quorvela_folder_served 1\n"));
    }
};

TEST_F(SwappedParent, ALinkInPlaceOfTheParentIsNotFollowed) {
    serve(videos);
    ASSERT_EQ(get("/clinic-advert.mp4").body, "advert");
    if (!moveParentAway()) {
        // Windows: a folder with a folder held open below it cannot be renamed.
        EXPECT_EQ(get("/clinic-advert.mp4").body, "advert") << "still the folder that was checked";
        return;
    }
    std::error_code ec;
    fs::create_directory_symlink(toPath(planted), toPath(parent), ec);
    if (ec) {
        // Wine moves the folder but makes no links (another folder in its place is tested below).
        putParentBack();
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    }
    {
        SCOPED_TRACE("a link where the parent was");
        expectNothingServed("now goes through a link or junction at ");
    }
    putParentBack();
    {
        SCOPED_TRACE("the parent back where it was");
        expectServedAgain();
        EXPECT_TRUE(logged("is a plain folder again; serving it"));
    }
}

TEST_F(SwappedParent, AnotherFolderInPlaceOfTheParentIsNotServed) {
    serve(videos);
    ASSERT_EQ(get("/clinic-advert.mp4").body, "advert");
    if (!moveParentAway()) {
        EXPECT_EQ(get("/clinic-advert.mp4").body, "advert") << "still the folder that was checked";
        return;
    }
    fs::rename(toPath(planted), toPath(parent));
    {
        SCOPED_TRACE("another plain folder where the parent was, holding a videos folder");
        expectNothingServed("now goes through another folder at ");
    }
    fs::rename(toPath(parent), toPath(planted));
    {
        SCOPED_TRACE("the parent moved away and nothing in its place");
        expectNothingServed("on the way to it was moved or removed");
    }
    putParentBack();
    SCOPED_TRACE("the parent back where it was");
    expectServedAgain();
}

// A link on the way that was there when the server started (as /var/run is a link to /run) is
// resolved once: the server serves from where it led then, and changing the link later changes
// nothing.
TEST_F(SwappedParent, ALinkOnTheWayAtTheStartIsResolvedOnce) {
    const std::string via = joinPath({root.path(), "via"});
    std::error_code ec;
    fs::create_directory_symlink(toPath(parent), toPath(via), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    serve(joinPath({via, "videos"}));
    EXPECT_EQ(get("/clinic-advert.mp4").body, "advert");
    EXPECT_TRUE(logged("is reached through a link: "));

    fs::remove(toPath(via));
    fs::create_directory_symlink(toPath(planted), toPath(via), ec);
    ASSERT_FALSE(ec) << ec.message();
    const test::HttpResponse after = get("/clinic-advert.mp4");
    EXPECT_EQ(after.status, 200u);
    EXPECT_EQ(after.body, "advert") << "the link's new target is never read";
    EXPECT_TRUE(test::has(get("/metrics").body, "quorvela_folder_served 1\n"));
}

}  // namespace
}  // namespace qms
