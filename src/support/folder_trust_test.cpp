// The decision over a folder the system account or an elevated step writes into, on facts made up
// to be what Windows and POSIX give for each case.
#include "support/folder_trust.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

using namespace folder_rights;

constexpr std::string_view kShown = "C:\\ProgramData\\Quorvela";

AccessEntry allowing(Account who, std::string name, unsigned rights, bool inheritOnly = false) {
    return {who, std::move(name), rights, inheritOnly};
}

// A folder this program made below %ProgramData%, as Windows shows it: the system, the
// administrators, users reading.
FolderFacts madeByServer(Account owner = Account::system) {
    return {false, owner, "NT AUTHORITY\\SYSTEM", false,
            {allowing(Account::system, "NT AUTHORITY\\SYSTEM", kAll), allowing(Account::administrators, "BUILTIN\\Administrators", kAll),
             allowing(Account::other, "BUILTIN\\Users", 0)}};
}

FolderFacts withEntry(FolderFacts facts, AccessEntry added) {
    facts.entries.push_back(std::move(added));
    return facts;
}

TEST(OwnFolder, WhoMayOwnAndChangeIt) {
    FolderFacts linked = madeByServer();
    linked.link = true;
    FolderFacts theirs = madeByServer(Account::other);
    theirs.ownerName = "CLINIC\\mallory";
    FolderFacts unnamed = madeByServer(Account::other);
    unnamed.ownerName.clear();
    FolderFacts open = madeByServer();
    open.noAccessList = true;
    FolderFacts planted = madeByServer(Account::other);  // made by a standard account in %ProgramData%
    planted.ownerName = "CLINIC\\mallory";
    planted.entries = {allowing(Account::creatorOwner, "CREATOR OWNER", kAll, true),
                       allowing(Account::other, "BUILTIN\\Users", kAddFile | kAddFolder)};
    struct Case {
        const char* name;
        FolderFacts facts;
        std::optional<std::string> why;
    } cases[] = {
        {"made by this program as the system", madeByServer(), std::nullopt},
        {"owned by the administrators", madeByServer(Account::administrators), std::nullopt},
        {"owned by the account the per-user server runs as, which may change it",
         withEntry(madeByServer(Account::self), allowing(Account::self, "CLINIC\\reception", kAll)), std::nullopt},
        {"a link, whatever its owner", linked,
         "C:\\ProgramData\\Quorvela is a link (a junction or symbolic link), which may lead anywhere"},
        {"another account's", theirs,
         "C:\\ProgramData\\Quorvela belongs to CLINIC\\mallory, not to the system, the administrators or the account "
         "this program runs as"},
        {"an owner whose name cannot be read", unnamed,
         "C:\\ProgramData\\Quorvela belongs to another account, not to the system, the administrators or the account "
         "this program runs as"},
        {"a NULL DACL lets everyone in", open, "C:\\ProgramData\\Quorvela has no access list: every account may change it"},
        {"what a standard account's folder in %ProgramData% looks like: its owner speaks first", planted,
         "C:\\ProgramData\\Quorvela belongs to CLINIC\\mallory, not to the system, the administrators or the account "
         "this program runs as"},
        {"inherited from %ProgramData%: users may add files and folders",
         withEntry(madeByServer(), allowing(Account::other, "BUILTIN\\Users", kAddFile | kAddFolder)),
         "BUILTIN\\Users may change C:\\ProgramData\\Quorvela (add files, add folders or links)"},
        {"every right at once, in order", withEntry(madeByServer(), allowing(Account::other, "Everyone", kAll)),
         "Everyone may change C:\\ProgramData\\Quorvela (add files, add folders or links, delete what it holds, delete or "
         "rename it, change its permissions, take ownership of it)"},
        {"only deleting the folder", withEntry(madeByServer(), allowing(Account::other, "CLINIC\\mallory", kDelete)),
         "CLINIC\\mallory may change C:\\ProgramData\\Quorvela (delete or rename it)"},
        {"only taking it over", withEntry(madeByServer(), allowing(Account::other, "", kChangeOwner)),
         "another account may change C:\\ProgramData\\Quorvela (take ownership of it)"},
        {"an entry only what it holds inherits is not about the folder",
         withEntry(madeByServer(), allowing(Account::other, "BUILTIN\\Users", kAll, true)), std::nullopt},
        {"CREATOR OWNER on the folder itself stands for no one",
         withEntry(madeByServer(), allowing(Account::creatorOwner, "CREATOR OWNER", kAll)), std::nullopt},
        {"OWNER RIGHTS are the owner's: the system's here", withEntry(madeByServer(), allowing(Account::ownerRights, "OWNER RIGHTS", kAll)),
         std::nullopt},
        {"another account reading only", withEntry(madeByServer(), allowing(Account::other, "Everyone", 0)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whyNotOwnFolder(c.facts, kShown), c.why);
    }
}

// The mask bits Windows puts in an entry, generic ones included, and which entries count.
TEST(OwnFolder, WindowsEntries) {
    struct Case {
        const char* name;
        std::uint32_t mask;
        unsigned rights;
    } masks[] = {
        {"read and execute", 0x1200a9, 0},
        {"full control (FA)", 0x1f01ff, kAll},
        {"modify", 0x1301bf, kAddFile | kAddFolder | kDelete},
        {"write (FW)", 0x120116, kAddFile | kAddFolder},
        {"create files only", 0x2, kAddFile},
        {"create folders only", 0x4, kAddFolder},
        {"delete subfolders and files", 0x40, kDeleteChild},
        {"change permissions", 0x40000, kChangePermissions},
        {"take ownership", 0x80000, kChangeOwner},
        {"GENERIC_WRITE", 0x40000000, kAddFile | kAddFolder},
        {"GENERIC_ALL", 0x10000000, kAll},
        {"GENERIC_READ | GENERIC_EXECUTE", 0xa0000000, 0},
        {"write attributes and extended attributes", 0x110, 0},
    };
    for (const auto& c : masks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowsFolderRights(c.mask), c.rights);
    }

    struct Kind {
        const char* name;
        std::uint8_t type, flags;
        std::optional<Account> account;
        std::optional<AccessEntry> entry;
    } kinds[] = {
        {"allowed", 0x0, 0x3, Account::other, allowing(Account::other, "BUILTIN\\Users", kAddFile | kAddFolder)},
        {"allowed, inherit only", 0x0, 0xb, Account::other, allowing(Account::other, "BUILTIN\\Users", kAddFile | kAddFolder, true)},
        {"allowed with a condition", 0x9, 0x0, Account::other, allowing(Account::other, "BUILTIN\\Users", kAddFile | kAddFolder)},
        {"denied", 0x1, 0x0, Account::other, std::nullopt},
        {"audit", 0x2, 0x0, Account::other, std::nullopt},
        {"mandatory label", 0x11, 0x0, Account::other, std::nullopt},
        {"an allowing kind whose account is not read: anyone, everything", 0x5, 0x0, std::nullopt,
         allowing(Account::other, "BUILTIN\\Users", kAll)},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const auto got = windowsAccessEntry(k.type, k.flags, 0x120116, k.account, "BUILTIN\\Users");
        ASSERT_EQ(got.has_value(), k.entry.has_value());
        if (!got) continue;
        EXPECT_EQ(got->account, k.entry->account);
        EXPECT_EQ(got->name, k.entry->name);
        EXPECT_EQ(got->rights, k.entry->rights);
        EXPECT_EQ(got->inheritOnly, k.entry->inheritOnly);
    }
}

// The same rule with POSIX facts: root or this user owns it, and neither the group nor the world
// may write; /tmp's sticky bit still lets anyone add.
TEST(OwnFolder, PosixFolders) {
    constexpr std::uint32_t self = 1000;
    struct Case {
        const char* name;
        std::uint32_t uid, gid, mode;
        std::optional<std::string> why;
    } cases[] = {
        {"this user's, 0755", self, 1000, 040755, std::nullopt},
        {"this user's, 0700", self, 1000, 040700, std::nullopt},
        {"root's, 0755 (/var/log)", 0, 0, 040755, std::nullopt},
        {"another user's, 0755", 1001, 1001, 040755,
         "/srv/logs belongs to uid 1001, not to the system, the administrators or the account this program runs as"},
        {"this user's, group-writable", self, 100, 040775, "group 100 may change /srv/logs (add files, add folders or links, "
                                                           "delete what it holds)"},
        {"this user's, world-writable", self, 1000, 040757, "every account may change /srv/logs (add files, add folders or "
                                                            "links, delete what it holds)"},
        {"/tmp: root's, sticky and world-writable", 0, 0, 041777, "every account may change /srv/logs (add files, add "
                                                                  "folders or links)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whyNotOwnFolder(posixFolderFacts(c.uid, c.gid, c.mode, self), "/srv/logs"), c.why);
    }
    EXPECT_EQ(whyNotOwnFolder(posixFolderFacts(0, 0, 040755, 0), "/var/log"), std::nullopt) << "root running as root";
}

// What a level made below %ProgramData% is made with: nothing inherited, users reading, and the
// per-user server's own account only when it runs as a standard account.
TEST(OwnFolder, MadeFolderSecurity) {
    EXPECT_EQ(madeFolderSecurity(""), "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    EXPECT_EQ(madeFolderSecurity("S-1-5-21-1-2-3-1001"),
              "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
    EXPECT_EQ(windowsFolderRights(0x1200a9), 0u) << "users' entry lets them change nothing";
}

}  // namespace
}  // namespace qms
