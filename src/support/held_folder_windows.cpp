// Holding a folder on Windows: a handle on the folder's own entry that shares no right to delete,
// so the folder cannot be renamed, removed or swapped for a junction while it is held.
#include "support/held_folder.hpp"

#include "support/windows.hpp"

namespace qms {

Result<HeldFolder> HeldFolder::open(std::string_view path) {
    // Without FILE_SHARE_DELETE no one else can open the folder to rename or delete it; the
    // reparse point flag opens a junction or link itself, so it can be refused below.
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(Error::onPath("hold", path, win::lastError()));
    win::UniqueHandle handle(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return std::unexpected(Error::onPath("hold", path, win::lastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(Error::onPath("hold", path, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::unexpected(Error::onPath("hold", path, std::make_error_code(std::errc::not_a_directory)));
    }
    return HeldFolder(reinterpret_cast<std::intptr_t>(handle.release()), std::string(path));
}

void HeldFolder::close() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

}  // namespace qms
