// Who may change a file or a folder: the boot task hands a program to the system account, so only
// the administrators may be able to replace it.
#pragma once

#include <string_view>

#include "support/error.hpp"

namespace qms {

// True when an account other than the administrators, the system and TrustedInstaller can change
// `path`: write to it, add to or delete from it, delete it, or change its permissions or owner
// (which its owner can). Read from the path's security descriptor (Windows builds only).
[[nodiscard]] Result<bool> othersCanChange(std::string_view path);

}  // namespace qms
