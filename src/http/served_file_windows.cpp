// Opening served files on Windows: overlapped handles for asynchronous reads, and no device or
// stream names, which CreateFile would otherwise happily open.
#include "http/served_file.hpp"

#include <algorithm>
#include <string>

#include "http/windows_names.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/windows.hpp"

namespace qms {

Result<std::shared_ptr<ServedFile>> ServedFile::open(const HeldFolder& folder, std::string_view name) {
    if (!isPlainWindowsFileName(name) || name.find('\0') != std::string_view::npos) {
        return std::unexpected(Error::onPath("open", joinPath({folder.path(), name}), win::codeOf(ERROR_FILE_NOT_FOUND)));
    }
    auto handle = folder.openForReading(name, true);
    if (!handle) return std::unexpected(handle.error());
    return std::shared_ptr<ServedFile>(new ServedFile(*handle));
}

ServedFile::~ServedFile() {
    if (handle_ != 0 && handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<FileFacts> ServedFile::facts() const {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return std::unexpected(Error::onPath("stat", "", win::lastError()));
    FileFacts facts;
    facts.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks = (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    facts.modifiedUnix = static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && ::GetFileType(h) == FILE_TYPE_DISK;
    return facts;
}

}  // namespace qms
