// Who may change a file or a folder: the boot task hands a program to the system account, so only
// the administrators may be able to replace it.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace qms {

// The videos folder's own security descriptor, in Windows' SDDL, for the installing account
// (`userSid`, as "S-1-5-21-..."). C:\Users\Public lets every signed-in account modify what it
// holds, deleting and renaming included, so a folder made there inherits that; this one inherits
// nothing (a protected list):
//   - the administrators, the system account and the installing account may do everything;
//   - every signed-in account (INTERACTIVE) may list the folder and add files to it, and read,
//     replace and delete the files inside, but may not delete or rename the folder itself, nor
//     change its permissions or owner.
[[nodiscard]] std::string videosFolderDescriptor(std::string_view userSid);

// Creates `path` (not its parents) with the security descriptor `sddl`. Windows builds only.
[[nodiscard]] Status createFolderWithDescriptor(std::string_view path, std::string_view sddl);
// The account this process runs as, as "S-1-5-21-...". Windows builds only.
[[nodiscard]] Result<std::string> currentUserSid();

// True when an account other than the administrators, the system and TrustedInstaller can change
// `path`: write to it, add to or delete from it, delete it, or change its permissions or owner
// (which its owner can). Read from the path's security descriptor (Windows builds only).
[[nodiscard]] Result<bool> othersCanChange(std::string_view path);

}  // namespace qms
