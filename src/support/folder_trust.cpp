// The decision over a folder's facts, and the facts as each platform gives them, portable so that
// every case is tested on both builds.
#include "support/folder_trust.hpp"

#include <utility>

#include "support/format.hpp"

namespace qms {

namespace {

bool trusted(Account account) {
    return account == Account::system || account == Account::administrators || account == Account::self;
}

// "add files, add folders", in the order of the rights.
std::string rightsText(unsigned rights) {
    static constexpr std::pair<unsigned, std::string_view> kWords[] = {
        {folder_rights::kAddFile, "add files"},
        {folder_rights::kAddFolder, "add folders or links"},
        {folder_rights::kDeleteChild, "delete what it holds"},
        {folder_rights::kDelete, "delete or rename it"},
        {folder_rights::kChangePermissions, "change its permissions"},
        {folder_rights::kChangeOwner, "take ownership of it"},
    };
    std::string text;
    for (const auto& [right, word] : kWords) {
        if ((rights & right) == 0) continue;
        if (!text.empty()) text += ", ";
        text += word;
    }
    return text;
}

}  // namespace

std::optional<std::string> whyNotOwnFolder(const FolderFacts& facts, std::string_view shown) {
    if (facts.link) return fmt::format("{} is a link (a junction or symbolic link), which may lead anywhere", shown);
    if (!trusted(facts.owner)) {
        return fmt::format("{} belongs to {}, not to the system, the administrators or the account this program runs as",
                           shown, facts.ownerName.empty() ? std::string("another account") : facts.ownerName);
    }
    if (facts.noAccessList) return fmt::format("{} has no access list: every account may change it", shown);
    for (const AccessEntry& entry : facts.entries) {
        // Inherited by what the folder will hold, not about the folder; CREATOR OWNER's entry is
        // given to whoever makes a child, and only those who may add can make one.
        if (entry.inheritOnly || entry.account == Account::creatorOwner) continue;
        const Account who = entry.account == Account::ownerRights ? facts.owner : entry.account;
        if (trusted(who) || (entry.rights & folder_rights::kAll) == 0) continue;
        return fmt::format("{} may change {} ({})", entry.name.empty() ? std::string("another account") : entry.name,
                           shown, rightsText(entry.rights));
    }
    return std::nullopt;
}

unsigned windowsFolderRights(std::uint32_t mask) {
    constexpr std::uint32_t kWriteData = 0x2, kAppendData = 0x4, kDeleteChild = 0x40, kDelete = 0x10000,
                            kWriteDac = 0x40000, kWriteOwner = 0x80000, kGenericAll = 0x10000000,
                            kGenericWrite = 0x40000000;
    if ((mask & kGenericAll) != 0) return folder_rights::kAll;
    unsigned rights = 0;
    if ((mask & (kWriteData | kGenericWrite)) != 0) rights |= folder_rights::kAddFile;
    if ((mask & (kAppendData | kGenericWrite)) != 0) rights |= folder_rights::kAddFolder;
    if ((mask & kDeleteChild) != 0) rights |= folder_rights::kDeleteChild;
    if ((mask & kDelete) != 0) rights |= folder_rights::kDelete;
    if ((mask & kWriteDac) != 0) rights |= folder_rights::kChangePermissions;
    if ((mask & kWriteOwner) != 0) rights |= folder_rights::kChangeOwner;
    return rights;
}

std::optional<AccessEntry> windowsAccessEntry(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                              std::optional<Account> account, std::string name) {
    // ACCESS_ALLOWED, the old compound kind, ALLOWED_OBJECT, ALLOWED_CALLBACK, ALLOWED_CALLBACK_OBJECT.
    constexpr std::uint8_t kAllowing[] = {0x0, 0x4, 0x5, 0x9, 0xB};
    bool allows = false;
    for (std::uint8_t kind : kAllowing) allows = allows || type == kind;
    if (!allows) return std::nullopt;
    constexpr std::uint8_t kInheritOnly = 0x08;
    const bool inheritOnly = (flags & kInheritOnly) != 0;
    if (!account) return AccessEntry{Account::other, name.empty() ? "an account this program cannot read" : std::move(name),
                                     folder_rights::kAll, inheritOnly};
    return AccessEntry{*account, std::move(name), windowsFolderRights(mask), inheritOnly};
}

FolderFacts posixFolderFacts(std::uint32_t ownerUid, std::uint32_t groupId, std::uint32_t mode, std::uint32_t selfUid) {
    FolderFacts facts;
    facts.owner = ownerUid == 0 ? Account::system : ownerUid == selfUid ? Account::self : Account::other;
    facts.ownerName = fmt::format("uid {}", ownerUid);
    // Write on a folder is making, renaming and removing entries in it.
    constexpr unsigned kEntries = folder_rights::kAddFile | folder_rights::kAddFolder | folder_rights::kDeleteChild;
    constexpr std::uint32_t kGroupWrite = 020, kOtherWrite = 02, kSticky = 01000;
    // The world first: it says the most.
    if ((mode & kOtherWrite) != 0) {
        // The sticky bit keeps others from removing what they do not own, not from adding.
        const unsigned rights = (mode & kSticky) != 0 ? kEntries & ~folder_rights::kDeleteChild : kEntries;
        facts.entries.push_back({Account::other, "every account", rights});
    }
    if ((mode & kGroupWrite) != 0) facts.entries.push_back({Account::other, fmt::format("group {}", groupId), kEntries});
    return facts;
}

std::string madeFolderSecurity(std::string_view accountSid) {
    // 0x1200a9: read, list, traverse, read attributes and permissions.
    std::string sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    if (!accountSid.empty()) sddl += fmt::format("(A;OICI;FA;;;{})", accountSid);
    return sddl;
}

}  // namespace qms
