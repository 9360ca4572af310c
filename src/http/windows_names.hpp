// Whether Windows would open a file name as a plain file of a folder. Portable, so the rule is
// tested on every build; only the Windows file opener applies it.
#pragma once

#include <string_view>

namespace qms {

// False for device names (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with or without an
// extension), for names holding ":" (stream suffixes) and for names ending in "." or a blank.
[[nodiscard]] bool isPlainWindowsFileName(std::string_view name);

}  // namespace qms
