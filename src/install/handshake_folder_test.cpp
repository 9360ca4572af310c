// The handshake folder's permissions, read back entry by entry as Windows would apply them to each
// kind of account, and the folder made with them where the installer and the setup step make it.
#include "install/handshake_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "pinning/net_setup.hpp"
#include "support/paths.hpp"
#include "support/settings.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

constexpr unsigned kList = 0x1, kAddFile = 0x2, kAddSubfolder = 0x4, kDeleteChild = 0x40, kReadData = 0x1,
                   kWriteData = 0x2, kDelete = 0x10000, kWriteDac = 0x40000, kWriteOwner = 0x80000;
constexpr unsigned kFullAccess = 0x1f01ff;  // "FA"

struct Ace {
    std::string flags;
    unsigned mask;
    std::string who;
};

std::vector<Ace> allowingEntries(const std::string& sddl) {
    std::vector<Ace> entries;
    const std::regex ace(R"(\(A;([A-Z]*);([^;]+);;;([^)]+)\))");
    for (auto it = std::sregex_iterator(sddl.begin(), sddl.end(), ace); it != std::sregex_iterator(); ++it) {
        const std::string rights = (*it)[2];
        entries.push_back({(*it)[1], rights == "FA" ? kFullAccess : static_cast<unsigned>(std::stoul(rights, nullptr, 16)),
                           (*it)[3]});
    }
    return entries;
}

// What an account whose token holds `trustees` may do to the folder itself: the entries that are
// not inherit-only.
unsigned onFolder(const std::vector<Ace>& aces, const std::set<std::string>& trustees) {
    unsigned mask = 0;
    for (const Ace& a : aces) {
        if (a.flags.find("IO") == std::string::npos && trustees.contains(a.who)) mask |= a.mask;
    }
    return mask;
}

// What it may do to a file in the folder, as the file inherits the entries marked for files (OI);
// CREATOR OWNER there stands for the file's maker, so it counts only for `ownFile`.
unsigned onFile(const std::vector<Ace>& aces, std::set<std::string> trustees, bool ownFile) {
    if (ownFile) trustees.insert("CO");
    unsigned mask = 0;
    for (const Ace& a : aces) {
        if (a.flags.find("OI") != std::string::npos && trustees.contains(a.who)) mask |= a.mask;
    }
    return mask;
}

TEST(HandshakeFolderDescriptor, NoAccountButTheAdministratorsDeletesAnotherAccountsFile) {
    const std::string sddl = handshakeFolderDescriptor();
    EXPECT_TRUE(sddl.starts_with("D:P(")) << "a protected list, nothing inherited from C:\\Users\\Public, and no owner "
                                            "named: an unelevated installer could not name another";
    const std::vector<Ace> aces = allowingEntries(sddl);
    ASSERT_EQ(aces.size(), 5u) << sddl;
    EXPECT_EQ(sddl.find("(D;"), std::string::npos) << "no denying entries to reason about";

    struct Case {
        const char* account;
        std::set<std::string> trustees;
        bool deletesOthersFiles, managesTheFolder;
    } cases[] = {
        {"another signed-in account", {"IU"}, false, false},
        // OWNER RIGHTS stands in for what an owner may always do (rewrite the permissions).
        {"the account that made the folder, its owner", {"IU", "OW"}, false, false},
        {"the administrators, elevated", {"BA"}, true, true},
        {"the system", {"SY"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        const unsigned folder = onFolder(aces, c.trustees);
        const unsigned othersFile = onFile(aces, c.trustees, false);
        EXPECT_EQ(folder & (kList | kAddFile), kList | kAddFile) << "every account lists it and adds its request";
        // Deleting or replacing (renaming over) a file takes DELETE on it or FILE_DELETE_CHILD on
        // the folder; changing it in place takes FILE_WRITE_DATA on it.
        const bool deletes = (folder & kDeleteChild) != 0 || (othersFile & kDelete) != 0;
        EXPECT_EQ(deletes, c.deletesOthersFiles);
        EXPECT_EQ((othersFile & kWriteData) != 0, c.deletesOthersFiles) << "nor writes into one";
        EXPECT_EQ((folder & (kWriteDac | kWriteOwner | kDelete | kAddSubfolder)) != 0, c.managesTheFolder)
            << "re-permitting, removing the folder, or a folder in place of the result's name";
        const unsigned ownFile = onFile(aces, c.trustees, true);
        EXPECT_EQ(ownFile & (kReadData | kWriteData | kDelete), kReadData | kWriteData | kDelete)
            << "its own file it reads, replaces and removes";
    }
    // The owner's rights are what OWNER RIGHTS says, on the folder alone.
    bool ownerRights = false;
    for (const Ace& a : aces) ownerRights |= a.who == "OW" && a.flags.empty();
    EXPECT_TRUE(ownerRights);
}

// Where the installer and the setup step make the folder: once, with the descriptor, and only when
// it is a folder of its own.
TEST(HandshakeFolder, MadeOnceWithItsDescriptor) {
    test::TempDir local, pub;
    const Places places = placesFrom(local.path(), pub.path(), "", sys::tempDir());
    std::vector<std::pair<std::string, std::string>> asked;
    const CreateSecuredFolder create = [&](std::string_view path, std::string_view sddl) -> Status {
        asked.emplace_back(path, sddl);
        return sys::makeDirs(path);
    };
    ASSERT_TRUE(makeHandshakeFolder(places, places.handshakeFolder, create));
    EXPECT_TRUE(std::filesystem::is_directory(toPath(places.handshakeFolder)));
    ASSERT_TRUE(makeHandshakeFolder(places, places.handshakeFolder, create));
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{places.handshakeFolder, handshakeFolderDescriptor()}}))
        << "a folder already there keeps its own";

    // %PUBLIC% unset: the handshake files lie in the state folder, which stays a plain folder.
    const Places noPublic = placesFrom(local.path(), "", "", sys::tempDir());
    ASSERT_EQ(noPublic.handshakeFolder, noPublic.userStateDir);
    ASSERT_TRUE(makeHandshakeFolder(noPublic, noPublic.handshakeFolder, create));
    EXPECT_TRUE(std::filesystem::is_directory(toPath(noPublic.handshakeFolder)));
    EXPECT_EQ(asked.size(), 1u);

    // The setup step's hold makes it the same way.
    test::TempDir pub2;
    const Places fresh = placesFrom(local.path(), pub2.path(), "", sys::tempDir());
    std::vector<std::string> notes;
    auto held = holdHandshakeFolderMadeBy(fresh.handshakeFolder, [&](std::string_view n) { notes.emplace_back(n); },
                                          [&](std::string_view at) { return makeHandshakeFolder(fresh, at, create); });
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{fresh.handshakeFolder, handshakeFolderDescriptor()}));
}

}  // namespace
}  // namespace qms
