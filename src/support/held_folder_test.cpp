// A held folder keeps the file operations of a privileged step in the folder it checked, whatever
// another account does to the folder's name meanwhile.
#include "support/held_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/platform.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(HeldFolder, OperationsLandInTheFolderThatWasChecked) {
    test::TempDir root, elsewhere;
    const std::string folder = joinPath({root.path(), "shared"});
    const std::string moved = joinPath({root.path(), "moved"});
    ASSERT_TRUE(sys::makeDirs(folder));
    const std::string request = joinPath({folder, "net-setup.request"});
    ASSERT_TRUE(writeWholeFile(request, "at=x\n"));
    auto held = HeldFolder::open(folder);
    ASSERT_TRUE(held) << held.error().message();

    // Another account moves the folder away and puts one of its own in its place: a link to it
    // where the system makes links, else a folder. Windows refuses the move while the folder is
    // held; Wine allows it, and the operations still reach the folder that was held.
    std::error_code refused;
    std::filesystem::rename(toPath(folder), toPath(moved), refused);
    const std::string checked = refused ? folder : moved;
    if (!refused) {
        std::error_code linked;
        std::filesystem::create_directory_symlink(toPath(elsewhere.path()), toPath(folder), linked);
        if (linked) {
            ASSERT_TRUE(sys::makeDirs(folder));
        }
        ASSERT_TRUE(writeWholeFile(joinPath({folder, "net-setup.request"}), "planted\n"));
    }

    EXPECT_EQ(held->readSmall("net-setup.request", 64).value_or(""), "at=x\n");
    auto written = held->writeAtomically("net-setup-result.txt", "pin=ok\n");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(readWholeFile(joinPath({checked, "net-setup-result.txt"})).value_or(""), "pin=ok\n");
    ASSERT_TRUE(held->writeAtomically("net-setup-result.txt", "pin=ok again\n")) << "an existing result is replaced";
    EXPECT_EQ(readWholeFile(joinPath({checked, "net-setup-result.txt"})).value_or(""), "pin=ok again\n");
    EXPECT_EQ(held->remove("net-setup.request").value_or(false), true);
    EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({checked, "net-setup.request"}))));
    EXPECT_EQ(held->remove("net-setup.request").value_or(true), false) << "nothing left to remove";
    if (!refused) {
        EXPECT_EQ(readWholeFile(joinPath({folder, "net-setup.request"})).value_or(""), "planted\n") << "left alone";
        EXPECT_FALSE(std::filesystem::exists(toPath(joinPath({folder, "net-setup-result.txt"}))));
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(toPath(checked))) names.push_back(fromPath(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"net-setup-result.txt"}) << "no temporary file is left";

    // Let go, the folder is anyone's to move again.
    { HeldFolder released = std::move(*held); }
    if (refused) {
        std::error_code again;
        std::filesystem::rename(toPath(folder), toPath(moved), again);
        EXPECT_FALSE(again) << again.message();
    }
}

// A read-only file planted at the name is replaced like any other (Windows refuses to rename over
// one as it is), and the new file can carry permissions of its own from the start.
TEST(HeldFolder, AReadOnlyFileInTheWayIsReplaced) {
    test::TempDir folder;
    const std::string result = folder.write("net-setup-result.txt", "planted\n");
    namespace fs = std::filesystem;
    fs::permissions(toPath(result), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto held = HeldFolder::open(folder.path());
    ASSERT_TRUE(held);
    auto written = held->writeAtomically("net-setup-result.txt", "pin=ok\n", "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;IU)");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(readWholeFile(result).value_or(""), "pin=ok\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(toPath(folder.path()))) names.push_back(fromPath(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"net-setup-result.txt"}) << "no temporary file is left";
}

TEST(HeldFolder, ReadsOnlyPlainFilesWithinTheLimit) {
    test::TempDir root;
    root.write("big", std::string(100, 'x'));
    ASSERT_TRUE(sys::makeDirs(joinPath({root.path(), "folder"})));
    auto held = HeldFolder::open(root.path());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->readSmall("big", 100).value_or(""), std::string(100, 'x'));
    auto tooBig = held->readSmall("big", 99);
    ASSERT_FALSE(tooBig);
    EXPECT_EQ(tooBig.error().code(), std::errc::file_too_large);
    EXPECT_EQ(tooBig.error().message(), "read " + root.path() + "/big: " + systemMessage(std::make_error_code(std::errc::file_too_large)));
    EXPECT_FALSE(held->readSmall("folder", 100));
    EXPECT_FALSE(held->readSmall("missing", 100));
    // A second name for a file elsewhere (the elevated step reads requests and records here).
    const std::string outside = root.write("outside", "secret\n");
    ASSERT_TRUE(sys::makeDirs(joinPath({root.path(), "in"})));
    std::error_code ec;
    std::filesystem::create_hard_link(toPath(outside), toPath(joinPath({root.path(), "in", "net-setup.request"})), ec);
    ASSERT_FALSE(ec) << ec.message();
    auto in = HeldFolder::open(joinPath({root.path(), "in"}));
    ASSERT_TRUE(in);
    auto linked = in->readSmall("net-setup.request", 100);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code(), std::errc::too_many_links) << linked.error().message();
    for (std::string_view bad : {"", ".", "..", "a/b", "a\\b"}) {
        if (bad == "a\\b" && !kIsWindows) continue;  // a plain name on Linux
        SCOPED_TRACE(bad);
        EXPECT_FALSE(held->readSmall(bad, 100));
        EXPECT_FALSE(held->writeAtomically(bad, "x"));
        EXPECT_FALSE(held->remove(bad));
        EXPECT_FALSE(held->examine(bad));
        EXPECT_FALSE(held->openForAppending(bad));
        EXPECT_FALSE(held->rename(bad, "big", true));
        EXPECT_FALSE(held->rename("big", bad, true));
    }
    EXPECT_EQ(readWholeFile(joinPath({root.path(), "big"})).value_or(""), std::string(100, 'x'));
}

// Appending goes only into a plain file that is the folder's own: what is there is kept, and
// nothing that leads elsewhere (a link, dangling or not; another name of a file outside) or that
// would hang a writer (a pipe) is opened.
TEST(HeldFolder, AppendsOnlyToAPlainFileOfItsOwn) {
    test::TempDir root, outside;
    root.write("log", "kept\n");
    ASSERT_TRUE(sys::makeDirs(joinPath({root.path(), "folder"})));
    auto held = HeldFolder::open(root.path());
    ASSERT_TRUE(held);
    for (std::string_view name : {"log", "new"}) {
        SCOPED_TRACE(name);
        auto file = held->openForAppending(name);
        ASSERT_TRUE(file) << file.error().message();
        sys::writeFile(file->get(), "added\n");
    }
    EXPECT_EQ(readWholeFile(joinPath({root.path(), "log"})).value_or(""), "kept\nadded\n");
    EXPECT_EQ(readWholeFile(joinPath({root.path(), "new"})).value_or(""), "added\n");
    auto seen = held->examine("log");
    ASSERT_TRUE(seen && *seen);
    EXPECT_TRUE((*seen)->regular);
    EXPECT_EQ((*seen)->size, 11u);
    EXPECT_EQ(held->examine("missing").value_or(FolderEntry{}), std::nullopt);
    auto folder = held->examine("folder");
    ASSERT_TRUE(folder && *folder);
    EXPECT_FALSE((*folder)->regular);
    auto intoFolder = held->openForAppending("folder");
    ASSERT_FALSE(intoFolder);
    EXPECT_TRUE(intoFolder.error().message().starts_with("open " + root.path() + "/folder: ")) << intoFolder.error().message();

    const std::string secret = outside.write("secret.txt", "keep");
    struct Planted {
        const char* name;
        std::function<void(const std::string& at, std::error_code&)> make;
        std::errc refusal;
    };
    namespace fs = std::filesystem;
    const Planted planted[] = {
        {"link", [&](const std::string& at, std::error_code& ec) { ec = test::makeFileLink(secret, at); },
         std::errc::too_many_symbolic_link_levels},
        {"dangling", [&](const std::string& at, std::error_code& ec) {
             ec = test::makeFileLink(joinPath({outside.path(), "made.txt"}), at);
         }, std::errc::too_many_symbolic_link_levels},
        {"hard", [&](const std::string& at, std::error_code& ec) { fs::create_hard_link(toPath(secret), toPath(at), ec); },
         std::errc::too_many_links},
    };
    for (const Planted& row : planted) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        row.make(joinPath({root.path(), row.name}), ec);
        if (ec) {
            std::cout << "[ skipped  ] " << row.name << ": " << ec.message() << "\n";
            continue;
        }
        auto opened = held->openForAppending(row.name);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code(), row.refusal) << opened.error().message();
        auto entry = held->examine(row.name);
        ASSERT_TRUE(entry);
        // Wine 8 shows a link to nothing, made on its Unix side, as nothing at all.
        if (*entry) EXPECT_EQ((*entry)->regular, row.refusal == std::errc::too_many_links);
        else EXPECT_EQ(row.name, std::string_view("dangling"));
    }
    EXPECT_EQ(readWholeFile(secret).value_or(""), "keep");
    EXPECT_FALSE(fs::exists(toPath(joinPath({outside.path(), "made.txt"})))) << "nothing made where a link points";
}

// Renaming moves the entry itself, and without leave to replace refuses whatever is at the new
// name, a dangling link too, leaving both as they were.
TEST(HeldFolder, RenamesWithoutReplacingUnlessAsked) {
    test::TempDir root, outside;
    root.write("a", "A");
    root.write("b", "B");
    auto held = HeldFolder::open(root.path());
    ASSERT_TRUE(held);
    auto refused = held->rename("a", "b", false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("rename " + root.path() + "/a: ")) << refused.error().message();
    ASSERT_TRUE(held->rename("a", "c", false));
    ASSERT_TRUE(held->rename("c", "b", true));
    EXPECT_EQ(readWholeFile(joinPath({root.path(), "b"})).value_or(""), "A");
    EXPECT_FALSE(held->examine("a").value_or(FolderEntry{}));
    EXPECT_FALSE(held->rename("a", "d", false)) << "nothing to rename";

    namespace fs = std::filesystem;
    if (const std::error_code ec = test::makeFileLink(joinPath({outside.path(), "made.txt"}), joinPath({root.path(), "dangling"}))) {
        GTEST_SKIP() << "this system makes no links here: " << ec.message();
    }
    if (held->examine("dangling").value_or(std::nullopt) == std::nullopt) {
        GTEST_SKIP() << "this system shows a link to nothing as nothing (Wine 8, a link made on its Unix side)";
    }
    EXPECT_FALSE(held->rename("b", "dangling", false));
    EXPECT_TRUE(held->isLink("dangling"));
    EXPECT_EQ(readWholeFile(joinPath({root.path(), "b"})).value_or(""), "A");
    EXPECT_FALSE(fs::exists(toPath(joinPath({outside.path(), "made.txt"}))));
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

    // Links inside a held folder are seen, never read through, and removed as themselves.
    const std::string secret = target.write("secret.txt", "keep");
    std::filesystem::create_symlink(toPath(secret), toPath(joinPath({root.path(), "entry"})), ec);
    ASSERT_FALSE(ec);
    auto held = HeldFolder::open(root.path());
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->isLink("entry"));
    EXPECT_FALSE(held->isLink("file.txt"));
    auto through = held->readSmall("entry", 100);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().code(), std::errc::too_many_symbolic_link_levels);
    ASSERT_TRUE(held->writeAtomically("entry", "replaced"));
    EXPECT_EQ(readWholeFile(secret).value_or(""), "keep") << "replaced, not written through";
    EXPECT_FALSE(held->isLink("entry"));
}

}  // namespace
}  // namespace qms
