// Whether a folder that the system account or an elevated step writes into is safe to write into:
// no link or junction, owned by the system, the administrators or the account the process runs
// as, and no other account able to put something there, take something away or take the folder
// over. The facts come from the platform (an owner and an access list on Windows, an owner and
// mode bits on POSIX); the decision is this portable one, tested on made-up facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qms {

// Who an owner or an access entry is, to the process that asks.
enum class Account {
    system,          // the local system account (and TrustedInstaller, the system's own installer)
    administrators,  // the Administrators group
    self,            // the account this process runs as
    creatorOwner,    // CREATOR OWNER: stands for whoever creates a child later; no one on the folder itself
    ownerRights,     // OWNER RIGHTS: whoever owns the folder
    other,           // any other account or group (Users, Everyone, another person's account...)
};

// What an entry lets its account do to the folder, as far as it matters here: anything that puts
// something of that account's where the process writes, takes something away, or takes the
// folder over.
namespace folder_rights {
inline constexpr unsigned kAddFile = 1;            // write data: make files in it
inline constexpr unsigned kAddFolder = 2;          // append data: make folders (or links) in it
inline constexpr unsigned kDeleteChild = 4;        // delete or rename what it holds
inline constexpr unsigned kDelete = 8;             // delete or rename the folder itself
inline constexpr unsigned kChangePermissions = 16;  // rewrite its access list
inline constexpr unsigned kChangeOwner = 32;        // take ownership
inline constexpr unsigned kAll = 63;
}  // namespace folder_rights

// One allowing entry of the folder's access list (denying entries are not counted on).
struct AccessEntry {
    Account account = Account::other;
    std::string name;        // who it is, as staff can look it up: "BUILTIN\Users", "group 100"
    unsigned rights = 0;     // folder_rights
    bool inheritOnly = false;  // applies only to what the folder will hold, not to the folder
};

// What was found of one folder.
struct FolderFacts {
    bool link = false;           // a symbolic link, a junction or another name-surrogate reparse point
    Account owner = Account::other;
    std::string ownerName;       // as staff can look it up
    bool noAccessList = false;   // a NULL DACL on Windows: every account may do everything
    std::vector<AccessEntry> entries;
};

// Why the folder shown as `shown` is not to be written into, in staff's words ("<shown> is a link
// (a junction or symbolic link) ..."); nothing when it may be. The first reason found is given,
// in this order: a link, another account's ownership, no access list, an entry that lets another
// account change it (entries that only children inherit, and CREATOR OWNER's, are not about the
// folder itself; OWNER RIGHTS' are the owner's).
[[nodiscard]] std::optional<std::string> whyNotOwnFolder(const FolderFacts& facts, std::string_view shown);

// The folder rights in a Windows access mask (generic rights included, as an entry that is only
// inherited may still carry them).
[[nodiscard]] unsigned windowsFolderRights(std::uint32_t mask);

// One entry of a Windows access list from its header (AceType, AceFlags), mask and whose it is:
// nothing for an entry that allows nothing (a denial, an audit or a label). An allowing entry of
// a kind whose account cannot be read here (`account` none) counts as any account's, with all rights.
[[nodiscard]] std::optional<AccessEntry> windowsAccessEntry(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                                            std::optional<Account> account, std::string name);

// The facts of a POSIX folder from its owner, group and mode bits, for the process's user
// `selfUid`: root is the system; group or world write is another account's (a sticky folder such as
// /tmp included: anyone may still make entries there).
[[nodiscard]] FolderFacts posixFolderFacts(std::uint32_t ownerUid, std::uint32_t groupId, std::uint32_t mode,
                                           std::uint32_t selfUid);

// The security descriptor (SDDL) of a folder this program makes below %ProgramData%: it inherits
// nothing from there (where every account may add to what another made); the system and the
// administrators may do everything, every user may read and list it. `accountSid`, when not empty,
// may do everything too: the per-user server that runs as a standard account could not write its
// own log otherwise.
[[nodiscard]] std::string madeFolderSecurity(std::string_view accountSid);

}  // namespace qms
