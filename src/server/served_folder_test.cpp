// The served folder swapped while the server runs: another account moves it away and puts a link,
// or a folder holding a link, to files it may not read in its place.
#include "server/served_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "server/media_server.hpp"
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

}  // namespace
}  // namespace qms
