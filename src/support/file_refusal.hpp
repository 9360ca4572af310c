// Which files of a held folder are read, decided from what the system says of each one: a link or
// junction is never followed, on Windows a file with more than one name (a hard link) is not read,
// and a file the process may not read is told apart from one that is only gone or busy. The
// platform files copy the system's facts out; the decisions are here, tested on made-up facts.
#pragma once

#include <cstdint>
#include <optional>
#include <system_error>

namespace qms {

// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DEVICE, FILE_ATTRIBUTE_REPARSE_POINT.
inline constexpr std::uint32_t kWindowsDirectory = 0x10, kWindowsDevice = 0x40, kWindowsReparsePoint = 0x400;
// The tag bit that IsReparseTagNameSurrogate tests: the reparse point stands for another name.
inline constexpr std::uint32_t kWindowsNameSurrogate = 0x20000000;

// What Windows says of an entry: its attributes and, when they hold FILE_ATTRIBUTE_REPARSE_POINT,
// its reparse tag (FILE_ATTRIBUTE_TAG_INFO on a handle; a listing's FILE_ID_BOTH_DIR_INFO carries
// it in EaSize).
struct WindowsFileFacts {
    std::uint32_t attributes = 0;
    std::uint32_t reparseTag = 0;
};

// True when the entry is a reparse point that stands for another name: a symbolic link, a junction,
// a mount point. One whose tag is not known (0, which no reparse point has on Windows) counts as
// one. A deduplicated or compressed file, or a cloud placeholder, is no such point.
[[nodiscard]] bool isNameSurrogate(const WindowsFileFacts& entry);

// Whether a listing shows the entry as a plain file: no folder, no device, no name surrogate.
[[nodiscard]] bool windowsListsAsPlain(const WindowsFileFacts& entry);

enum class FileRefusal {
    none,
    link,        // a name surrogate: never followed
    notPlain,    // a folder or a device
    hardLink,    // more than one name (Windows): another account may have linked a file it may not read
    unreadable,  // the process may not read it
};

// Whether a file opened through a held folder is read: `handle` as the opened handle shows it,
// `byName` as the folder shows it by name (Wine opens a link on its Unix side as what it points to
// and shows it as a reparse point by name only; Windows shows both the same), `links` its number
// of names (FILE_STANDARD_INFO.NumberOfLinks). A name surrogate in either view is a link; then a
// folder or device; then more than one name.
[[nodiscard]] FileRefusal judgeWindowsOpen(const WindowsFileFacts& handle, const std::optional<WindowsFileFacts>& byName,
                                           std::uint32_t links);

// The error an open fails with for a refusal: too_many_symbolic_link_levels for a link,
// too_many_links for a hard link, permission_denied for an unreadable file, invalid_argument for
// the rest; none for none.
[[nodiscard]] std::error_code refusalCode(FileRefusal refusal);

// What an open's failure says of the file for staff: a hard link (errc::too_many_links) or an
// unreadable file (errc::permission_denied), both in the generic category, as the held folder
// gives them on every platform; none for success and for every other failure (a file gone
// meanwhile, one still being copied in, a link, which is left out of every listing).
[[nodiscard]] FileRefusal refusalOfOpen(const std::error_code& failure);

}  // namespace qms
