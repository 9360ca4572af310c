// The decisions over what the system says of a file.
#include "support/file_refusal.hpp"

namespace qms {

bool isNameSurrogate(const WindowsFileFacts& entry) {
    if ((entry.attributes & kWindowsReparsePoint) == 0) return false;
    return entry.reparseTag == 0 || (entry.reparseTag & kWindowsNameSurrogate) != 0;
}

bool windowsListsAsPlain(const WindowsFileFacts& entry) {
    return (entry.attributes & (kWindowsDirectory | kWindowsDevice)) == 0 && !isNameSurrogate(entry);
}

FileRefusal judgeWindowsOpen(const WindowsFileFacts& handle, const std::optional<WindowsFileFacts>& byName,
                             std::uint32_t links) {
    if (isNameSurrogate(handle) || (byName && isNameSurrogate(*byName))) return FileRefusal::link;
    if ((handle.attributes & (kWindowsDirectory | kWindowsDevice)) != 0) return FileRefusal::notPlain;
    if (links > 1) return FileRefusal::hardLink;
    return FileRefusal::none;
}

std::error_code refusalCode(FileRefusal refusal) {
    switch (refusal) {
        case FileRefusal::none: return {};
        case FileRefusal::link: return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        case FileRefusal::hardLink: return std::make_error_code(std::errc::too_many_links);
        case FileRefusal::unreadable: return std::make_error_code(std::errc::permission_denied);
        case FileRefusal::notPlain: break;
    }
    return std::make_error_code(std::errc::invalid_argument);
}

FileRefusal refusalOfOpen(const std::error_code& failure) {
    // Only the portable codes the held folder gives for these: a system's own code of the same
    // number means something else (Windows' 13 is ERROR_INVALID_DATA, not EACCES).
    if (failure.category() != std::generic_category()) return FileRefusal::none;
    if (failure == std::errc::too_many_links) return FileRefusal::hardLink;
    if (failure == std::errc::permission_denied) return FileRefusal::unreadable;
    return FileRefusal::none;
}

}  // namespace qms
