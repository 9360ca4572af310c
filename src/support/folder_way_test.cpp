// Walking to a folder that a privileged step writes into: missing levels made through the held
// level above, a link at any level refused with nothing made where it leads, and the program's
// own levels judged by what the system says of them.
#include "support/folder_way.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/platform.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(toPath(folder))) names.push_back(fromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Whether this system lets the test make a link to a folder (Wine's Windows programs cannot).
bool linked(const std::string& target, const std::string& link) {
    std::error_code ec;
    fs::create_directory_symlink(toPath(target), toPath(link), ec);
    return !ec;
}

TEST(FolderWay, MissingLevelsAreMadeAndHeld) {
    test::TempDir data;
    const std::string logs = joinPath({data.path(), "Quorvela", "ClinicServer", "logs"});
    const FolderWay way{logs, 3, madeFolderSecurity(unprivilegedAccountSid()), "fix it"};
    HeldWay held = holdWay(way);
    ASSERT_TRUE(held.folder) << held.problem;
    EXPECT_FALSE(held.refused);
    EXPECT_EQ(held.folder->path(), logs);
    EXPECT_TRUE(held.folder->isStillAt(logs));
    if (!kIsWindows) {
        for (const std::string& level : {joinPath({data.path(), "Quorvela"}), logs}) {
            SCOPED_TRACE(level);
            EXPECT_EQ(fs::status(toPath(level)).permissions(), fs::perms(0755)) << "0755 whatever the umask";
        }
    }
    ASSERT_TRUE(held.folder->writeAtomically("media-server.log", "line\n"));
    EXPECT_EQ(readWholeFile(joinPath({logs, "media-server.log"})).value_or(""), "line\n");

    // Again, with every level there: the same folder, judged and held.
    HeldWay again = holdWay(way);
    ASSERT_TRUE(again.folder) << again.problem;
    EXPECT_EQ(again.folder->identity().value_or(FileIdentity{}), held.folder->identity().value_or(FileIdentity{1, 1}));
}

// Every level below the base is a place another account could have put a link: whichever level
// it is, the walk stops there and nothing is made, written or removed where it leads.
TEST(FolderWay, ALinkAtAnyLevelIsRefused) {
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        test::TempDir data, theirs;
        const std::vector<std::string> names{"Quorvela", "ClinicServer", "logs"};
        std::string at = data.path();
        for (int i = 0; i < level; ++i) {
            at = joinPath({at, names[i]});
            ASSERT_TRUE(sys::makeDirs(at));
            if (!kIsWindows) fs::permissions(toPath(at), fs::perms(0755));  // whatever the umask
        }
        at = joinPath({at, names[level]});
        theirs.write("media-server.log", "theirs\n");
        if (!linked(theirs.path(), at)) GTEST_SKIP() << "this system makes no links here";
        for (const std::size_t judged : {std::size_t{3}, std::size_t{0}}) {
            const FolderWay way{joinPath({data.path(), "Quorvela", "ClinicServer", "logs"}), judged, {}, "delete it"};
            const HeldWay held = holdWay(way);
            EXPECT_FALSE(held.folder);
            EXPECT_TRUE(held.refused);
            EXPECT_EQ(held.problem, at + " is a link (a junction or symbolic link), which may lead anywhere; delete it");
        }
        EXPECT_EQ(entriesOf(theirs.path()), std::vector<std::string>{"media-server.log"}) << "nothing made there";
        EXPECT_EQ(readWholeFile(joinPath({theirs.path(), "media-server.log"})).value_or(""), "theirs\n");
        auto along = holdFolderAlong(joinPath({data.path(), "Quorvela", "ClinicServer", "logs"}));
        ASSERT_FALSE(along);
        EXPECT_EQ(along.error().message(), at + " is a link (a junction or symbolic link), which may lead anywhere");
    }
}

// A level that is no folder, or that cannot be made, is a failure to report, not a refusal.
TEST(FolderWay, AFileOnTheWayIsAFailure) {
    test::TempDir data;
    const std::string file = data.write("Quorvela", "x");
    for (const std::size_t judged : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(judged);
        const HeldWay held = holdWay({joinPath({file, "logs"}), judged, {}, "fix"});
        EXPECT_FALSE(held.folder);
        EXPECT_FALSE(held.refused);
        EXPECT_TRUE(held.problem.starts_with("hold " + file + ": ")) << held.problem;
    }
    const HeldWay leaf = holdWay({file, 0, {}, "fix"});
    EXPECT_FALSE(leaf.folder);
    EXPECT_FALSE(leaf.refused);
    EXPECT_TRUE(leaf.problem.starts_with("hold " + file + ": ")) << leaf.problem;
}

// What POSIX says of a level: another account's permissions on it refuse it when it is judged,
// and only then.
TEST(FolderWay, JudgedLevelsOthersMayChangeAreRefused) {
    if (kIsWindows) GTEST_SKIP() << "mode bits: the Windows descriptors are in FolderWay.WindowsDescriptors";
    test::TempDir data;
    const std::string open = joinPath({data.path(), "Quorvela"});
    ASSERT_TRUE(sys::makeDirs(joinPath({open, "logs"})));
    fs::permissions(toPath(open), fs::perms(01777));
    const HeldWay judged = holdWay({joinPath({open, "logs"}), 2, {}, "delete it"});
    EXPECT_FALSE(judged.folder);
    EXPECT_TRUE(judged.refused);
    EXPECT_EQ(judged.problem, "every account may change " + open + " (add files, add folders or links); delete it");
    const HeldWay below = holdWay({joinPath({open, "logs"}), 1, {}, "delete it"});
    EXPECT_TRUE(below.folder) << "a level above the judged ones is only walked: " << below.problem;
    fs::permissions(toPath(open), fs::perms(0755));
}

// What Windows says of a level, read through the held handle: a folder made with a descriptor
// that lets every account in is refused when judged. Wine keeps a descriptor it is given only
// where the file system takes extended attributes; elsewhere it shows the Unix mode.
TEST(FolderWay, WindowsDescriptors) {
    if (!kIsWindows) GTEST_SKIP() << "security descriptors";
    test::TempDir data;
    const std::string open = joinPath({data.path(), "open"});
    auto base = holdFolderAlong(data.path());
    ASSERT_TRUE(base) << base.error().message();
    auto made = base->makeFolder("open", open, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");
    ASSERT_TRUE(made) << made.error().message();
    auto facts = made->facts();
    ASSERT_TRUE(facts) << facts.error().message();
    const bool kept = !facts->entries.empty() && facts->entries.back().rights == folder_rights::kAll &&
                      facts->entries.back().account == Account::other;
    if (!kept) {
        std::string shown;
        for (const AccessEntry& e : facts->entries) shown += fmt::format(" [{} {:#x}{}]", e.name, e.rights, e.inheritOnly ? " inherit-only" : "");
        GTEST_SKIP() << "Wine did not keep the descriptor here (no extended attributes); it shows owner " << facts->ownerName
                     << " (" << static_cast<int>(facts->owner) << ") and" << shown;
    }
    const HeldWay held = holdWay({open, 1, {}, "delete it"});
    EXPECT_TRUE(held.refused);
    EXPECT_TRUE(held.problem.ends_with(" may change " + open + " (add files, add folders or links, delete what it holds, "
                                       "delete or rename it, change its permissions, take ownership of it); delete it"))
        << held.problem;

    auto own = base->makeFolder("own", joinPath({data.path(), "own"}), madeFolderSecurity(unprivilegedAccountSid()));
    ASSERT_TRUE(own);
    EXPECT_TRUE(holdWay({joinPath({data.path(), "own"}), 1, {}, ""}).folder) << "what the program makes is its own";
}

}  // namespace
}  // namespace qms
