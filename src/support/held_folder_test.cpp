// A held folder keeps the writes of a privileged step in the folder it checked, whatever another
// account does to the folder's name meanwhile.
#include "support/held_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/platform.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(HeldFolder, WritesLandInTheFolderThatWasChecked) {
    test::TempDir root, elsewhere;
    const std::string folder = joinPath({root.path(), "shared"});
    const std::string moved = joinPath({root.path(), "moved"});
    ASSERT_TRUE(sys::makeDirs(folder));
    auto held = HeldFolder::open(folder);
    ASSERT_TRUE(held) << held.error().message();

    // The other account moves the folder away and puts a link to its own folder in its place.
    std::error_code renamed;
    std::filesystem::rename(toPath(folder), toPath(moved), renamed);
    if (kIsWindows) {
        // Windows lets no one rename or delete a folder held this way.
        EXPECT_TRUE(renamed) << "the held folder was renamed";
    } else {
        ASSERT_FALSE(renamed) << renamed.message();
        std::error_code linked;
        std::filesystem::create_directory_symlink(toPath(elsewhere.path()), toPath(folder), linked);
        ASSERT_FALSE(linked) << linked.message();
    }
    const std::string checked = renamed ? folder : moved;

    ASSERT_TRUE(writeFileAtomically(held->entryPath("net-setup-result.txt"), "pin=ok\n"));
    EXPECT_EQ(readWholeFile(joinPath({checked, "net-setup-result.txt"})).value_or(""), "pin=ok\n");
    EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({elsewhere.path(), "net-setup-result.txt"}))));
    EXPECT_EQ(readSmallFile(held->entryPath("net-setup-result.txt"), 64).value_or(""), "pin=ok\n");
    EXPECT_EQ(removeEntry(held->entryPath("net-setup-result.txt")).value_or(false), true);

    // Let go, the folder is anyone's to move again.
    HeldFolder released = std::move(*held);
    { HeldFolder gone = std::move(released); }
    if (renamed) {
        std::error_code again;
        std::filesystem::rename(toPath(folder), toPath(moved), again);
        EXPECT_FALSE(again) << again.message();
    }
}

TEST(HeldFolder, RefusesALinkAFileAndNothing) {
    test::TempDir root, target;
    const std::string file = root.write("file.txt", "x");
    auto notFolder = HeldFolder::open(file);
    ASSERT_FALSE(notFolder);
    EXPECT_TRUE(notFolder.error().message().starts_with("hold " + file + ": ")) << notFolder.error().message();
    EXPECT_FALSE(HeldFolder::open(joinPath({root.path(), "missing"})));

    const std::string link = joinPath({root.path(), "link"});
    std::error_code ec;
    std::filesystem::create_directory_symlink(toPath(target.path()), toPath(link), ec);
    if (ec) GTEST_SKIP() << "this system makes no links here";
    auto linked = HeldFolder::open(link);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code(), std::errc::too_many_symbolic_link_levels) << linked.error().message();
}

}  // namespace
}  // namespace qms
