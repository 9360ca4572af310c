// Holding a folder on Windows: a handle on the folder's own entry that shares no right to delete
// (so no one can rename, remove or swap the folder while it is held), and every operation opened
// relative to that handle with NtCreateFile, reparse points not followed.
#include "support/held_folder.hpp"

#include "support/system.hpp"

#include "support/windows.hpp"

#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

// ntdll's own, which winternl.h does not declare.
extern "C" ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);

namespace qms {

namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::error_code codeOfStatus(NTSTATUS status) { return win::codeOf(::RtlNtStatusToDosError(status)); }

bool isReparsePoint(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens `name` below `folder` as itself (a reparse point is opened, not followed). Errors carry the
// system's code; a name that is not there is ERROR_FILE_NOT_FOUND.
Result<win::UniqueHandle> openBelow(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share,
                                    ULONG disposition, ULONG options, bool synchronous = true,
                                    PSECURITY_DESCRIPTOR security = nullptr) {
    std::wstring wide = win::widen(name);
    UNICODE_STRING unicode{static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, security);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const NTSTATUS status =
        ::NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                       options | (synchronous ? FILE_SYNCHRONOUS_IO_NONALERT : 0) | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) return std::unexpected(Error::fromCode(codeOfStatus(status)));
    return win::UniqueHandle(h);
}

// Clears the read-only attribute of the plain file `name` below `folder`: true when there was one
// to clear and it is gone.
bool makeWritable(HANDLE folder, std::string_view name) {
    auto entry = openBelow(folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE);
    FILE_BASIC_INFO basic{};
    if (!entry || !::GetFileInformationByHandleEx(entry->get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(entry->get(), FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool isMissing(const Error& e) {
    const int code = e.code().value();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

Error onEntry(std::string_view op, std::string_view shown, const Error& cause) {
    return Error::onPath(op, shown, cause.code());
}

// The path the system has for an open handle, or "" when it gives none.
std::wstring finalPathOf(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < path.size()) return path.substr(0, n);
        path.resize(n);  // too small: n is what it needs, its terminating null included
    }
}

// True when the handle opened for `name` below `folder` is another file than that entry. Wine 8
// opens a link to a file, made on its Unix side, as the file it points to and shows it as that
// file by every attribute, by name too; only the handle's own path tells, and deleting or
// renaming through such a handle would reach the file it points to. Windows opens a reparse point
// as itself, so there the paths agree, and where it gives no path the attributes decide alone.
bool reachedElsewhere(HANDLE folder, HANDLE entry, std::string_view name) {
    std::wstring expected = finalPathOf(folder);
    const std::wstring reached = finalPathOf(entry);
    if (expected.empty() || reached.empty()) return false;
    if (!expected.ends_with(L'\\')) expected += L'\\';
    expected += win::widen(name);
    return ::CompareStringOrdinal(expected.data(), static_cast<int>(expected.size()), reached.data(),
                                  static_cast<int>(reached.size()), TRUE) != CSTR_EQUAL;
}

}  // namespace

Result<HeldFolder> HeldFolder::open(std::string_view path) {
    const std::wstring wide = win::widen(path);
    // Wine opens a link on its Unix side as what it points to, but shows it as a reparse point by
    // name; Windows shows a junction both ways, and the handle's own check below closes the gap.
    const DWORD byName = ::GetFileAttributesW(wide.c_str());
    if (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(Error::onPath("hold", path, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    // Without FILE_SHARE_DELETE no one else can open the folder to rename or delete it.
    HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

namespace {

// True when Wine shows the entry at `path` as a reparse point by name: it opens a link on its Unix
// side as what the link points to, so a handle alone does not tell. Windows shows a reparse point
// the same both ways, so this only ever adds a refusal there.
bool reparsePointByName(std::string_view path) {
    const DWORD byName = ::GetFileAttributesW(win::widen(path).c_str());
    return byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What the step opened as itself at `h` is; `path` is its real path, for Wine's by-name view.
StepSeen seeStep(HANDLE h, std::string_view path) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        return {StepKind::failed, {}, win::lastError()};
    }
    StepKind kind = windowsStepKind(tag.FileAttributes, tag.ReparseTag);
    if (kind == StepKind::folder && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && reparsePointByName(path)) {
        kind = StepKind::link;
    }
    if (kind != StepKind::folder) return {kind, {}, {}};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return {StepKind::failed, {}, win::lastError()};
    return {StepKind::folder,
            {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
            {}};
}

// A volume's root is no link on Windows, and no account but the system can make it one. Wine shows
// each drive's root as a link (its drive letters are symbolic links to Unix folders), so a root is
// the folder it opens as, whatever its attributes say.
StepSeen seeRoot(HANDLE h, std::string_view path) {
    StepSeen seen = seeStep(h, path);
    if (seen.kind != StepKind::link) return seen;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return seen;
    return {StepKind::folder,
            {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
            {}};
}

StepSeen stepOfError(const std::error_code& code) {
    const StepKind kind = windowsStepKindOfError(static_cast<std::uint32_t>(code.value()));
    return {kind, {}, kind == StepKind::failed ? code : std::error_code()};
}

}  // namespace

Result<HeldFolder> HeldFolder::holdBelow(std::intptr_t parent, std::string_view name, std::string_view shown) {
    if (!isEntryName(name)) return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::invalid_argument)));
    if (reparsePointByName(shown)) {
        return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    // As `open`: no FILE_SHARE_DELETE, so no one else can rename or delete the folder while held.
    auto entry = openBelow(reinterpret_cast<HANDLE>(parent), name, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!entry) return std::unexpected(onEntry("hold", shown, entry.error()));
    if (isReparsePoint(entry->get())) {
        return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    return HeldFolder(reinterpret_cast<std::intptr_t>(entry->release()), std::string(shown));
}

RouteWalk HeldFolder::walk(const FolderRoute& route, std::string_view shown) {
    RouteWalk walked{{}, std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::no_such_file_or_directory)))};
    // Each step only to be passed through and looked at, shared in every way so that the walk
    // stands in no one's way.
    win::UniqueHandle at(::CreateFileW(win::widen(route.root).c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShareAll,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    walked.steps.push_back(at.valid() ? seeRoot(at.get(), route.root) : stepOfError(win::lastError()));
    for (std::size_t step = 1; step <= route.names.size(); ++step) {
        if (walked.steps.back().kind != StepKind::folder) break;
        const std::string& name = route.names[step - 1];
        if (!isEntryName(name)) {
            walked.steps.push_back({StepKind::failed, {}, std::make_error_code(std::errc::invalid_argument)});
            break;
        }
        // Opened as itself below the step before: a junction or link here is the reparse point,
        // not where it leads. FILE_DIRECTORY_FILE: a file here fails with ERROR_DIRECTORY.
        auto next = openBelow(at.get(), name, FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
        if (!next) {
            walked.steps.push_back(stepOfError(next.error().code()));
            break;
        }
        walked.steps.push_back(seeStep(next->get(), stepPath(route, step)));
        at = std::move(*next);
    }
    if (walked.steps.back().kind == StepKind::folder) {
        walked.leaf = holdBelow(reinterpret_cast<std::intptr_t>(at.get()), route.leaf, shown);
    }
    return walked;
}

Result<FileIdentity> HeldFolder::identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) {
        return std::unexpected(Error::onPath("stat", path_, win::lastError()));
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Result<std::string> realFolderPath(std::string_view path) {
    // Opened following every link, as the system resolves the path; what it reached is the real path.
    win::UniqueHandle folder(::CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) return std::unexpected(Error::onPath("resolve", path, win::lastError()));
    std::wstring real(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(folder.get(), real.data(), static_cast<DWORD>(real.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::unexpected(Error::onPath("resolve", path, win::lastError()));
        // Too small a buffer: n is the size needed, its terminating null included.
        if (n >= real.size()) {
            real.resize(n);
            continue;
        }
        real.resize(n);
        return win::narrow(real);
    }
}

void HeldFolder::close() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool HeldFolder::isLink(std::string_view name) const {
    if (!isEntryName(name)) return false;
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
    if (entry && isReparsePoint(entry->get())) return true;
    // Wine shows a link on its Unix side as a reparse point by name only.
    const DWORD byName = ::GetFileAttributesW(win::widen(shown(name)).c_str());
    return byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<std::string> HeldFolder::readSmall(std::string_view name, std::size_t limit) const {
    const std::string where = shown(name);
    if (!isEntryName(name)) return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::invalid_argument)));
    if (isLink(name)) {
        return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!entry) return std::unexpected(onEntry("open", where, entry.error()));
    if (isReparsePoint(entry->get())) {
        return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    if (::GetFileType(entry->get()) != FILE_TYPE_DISK) {
        return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::invalid_argument)));
    }
    std::string content(limit + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(content.size() - got, 1 << 20));
        if (!::ReadFile(entry->get(), content.data() + got, ask, &n, nullptr)) {
            return std::unexpected(Error::onPath("read", where, win::lastError()));
        }
        if (n == 0) break;
        got += n;
    }
    if (got > limit) return std::unexpected(Error::onPath("read", where, std::make_error_code(std::errc::file_too_large)));
    content.resize(got);
    return content;
}

Status HeldFolder::writeNew(std::string_view name, std::string_view content, std::string_view windowsSecurity) const {
    const std::string where = shown(name);
    if (!isEntryName(name)) return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::invalid_argument)));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!windowsSecurity.empty() && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                        win::widen(windowsSecurity).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return std::unexpected(Error::onPath("open", where, win::lastError()));
    }
    // FILE_CREATE fails on anything already there, a link included.
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, FILE_WRITE_DATA | DELETE, 0, FILE_CREATE,
                           FILE_NON_DIRECTORY_FILE, true, descriptor);
    if (descriptor != nullptr) ::LocalFree(descriptor);
    if (!entry) return std::unexpected(onEntry("open", where, entry.error()));
    std::string_view rest = content;
    while (!rest.empty()) {
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
        if (!::WriteFile(entry->get(), rest.data(), ask, &n, nullptr) || n == 0) {
            const std::error_code code = win::lastError();
            FILE_DISPOSITION_INFO gone{TRUE};
            ::SetFileInformationByHandle(entry->get(), FileDispositionInfo, &gone, sizeof gone);
            return std::unexpected(Error::onPath("write", where, code));
        }
        rest.remove_prefix(n);
    }
    return {};
}

Status HeldFolder::rename(std::string_view from, std::string_view to, bool replaceExisting) const {
    const std::string where = shown(from);
    if (!isEntryName(from) || !isEntryName(to)) {
        return std::unexpected(Error::onPath("rename", where, std::make_error_code(std::errc::invalid_argument)));
    }
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), from, DELETE, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!entry) return std::unexpected(onEntry("rename", where, entry.error()));
    if (reachedElsewhere(reinterpret_cast<HANDLE>(handle_), entry->get(), from)) {
        return std::unexpected(Error::onPath("rename", where, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    // The native call: SetFileInformationByHandle would turn the name into a full path first.
    const std::wstring target = win::widen(to);
    const std::size_t bytes = sizeof(FILE_RENAME_INFORMATION) + target.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replaceExisting ? TRUE : FALSE;
    info->RootDirectory = reinterpret_cast<HANDLE>(handle_);
    info->FileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    IO_STATUS_BLOCK io{};
    NTSTATUS status = ::NtSetInformationFile(entry->get(), &io, info, static_cast<ULONG>(bytes), FileRenameInformation);
    // A read-only file at the name refuses to be replaced: make it a plain file, then once more.
    if (status < 0 && replaceExisting && makeWritable(reinterpret_cast<HANDLE>(handle_), to)) {
        status = ::NtSetInformationFile(entry->get(), &io, info, static_cast<ULONG>(bytes), FileRenameInformation);
    }
    if (status < 0) return std::unexpected(Error::onPath("rename", where, codeOfStatus(status)));
    return {};
}

namespace {

std::int64_t unixSeconds(const LARGE_INTEGER& fileTime) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(fileTime.QuadPart) / 10000000ULL) - 11644473600LL;
}

}  // namespace

HeldFile::~HeldFile() {
    if (handle_ != -1 && handle_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::size_t> HeldFile::readAt(std::uint64_t offset, std::span<char> out) const {
    return sys::readAt(handle_, offset, out);
}

Result<std::uint64_t> HeldFile::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return std::unexpected(Error("stat", win::lastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::optional<FolderEntry>> HeldFolder::examine(std::string_view name) const {
    const std::string where = shown(name);
    if (!isEntryName(name)) return std::unexpected(Error::onPath("stat", where, std::make_error_code(std::errc::invalid_argument)));
    // Attributes only: a handle that asks for nothing else conflicts with no one's sharing, a
    // viewer's or a rename's.
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
    if (!entry) {
        if (!isMissing(entry.error())) return std::unexpected(onEntry("stat", where, entry.error()));
        // Wine follows a link on its Unix side, so a dangling one opens as nothing; its name shows it.
        if (reparsePointByName(where)) return FolderEntry{std::string(name), false};
        return std::optional<FolderEntry>();
    }
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(entry->get(), FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(entry->get(), FileStandardInfo, &standard, sizeof standard)) {
        return std::unexpected(Error::onPath("stat", where, win::lastError()));
    }
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    const bool regular = (basic.FileAttributes & kNotPlain) == 0 && !standard.Directory &&
                         ::GetFileType(entry->get()) == FILE_TYPE_DISK && !reparsePointByName(where) &&
                         !reachedElsewhere(reinterpret_cast<HANDLE>(handle_), entry->get(), name);
    return FolderEntry{std::string(name), regular, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
                       unixSeconds(basic.LastWriteTime)};
}

Result<sys::FilePtr> HeldFolder::openForAppending(std::string_view name) const {
    const std::string where = shown(name);
    const auto refuse = [&](std::errc why) { return std::unexpected(Error::onPath("open", where, std::make_error_code(why))); };
    if (!isEntryName(name)) return refuse(std::errc::invalid_argument);
    // Wine opens a link on its Unix side as what it points to, and shows it by name only.
    if (reparsePointByName(where)) return refuse(std::errc::too_many_symbolic_link_levels);
    const HANDLE folder = reinterpret_cast<HANDLE>(handle_);
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the file's end, whoever else
    // writes to it. Shared in every way, deletion included, so that renaming it stays possible.
    constexpr ACCESS_MASK kAppend = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
    auto entry = openBelow(folder, name, kAppend, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    // Created only where no entry has the name, not with FILE_OPEN_IF: Wine would follow a
    // dangling link on its Unix side and create the file it names. A file someone else made in
    // between is opened as found.
    if (!entry && isMissing(entry.error())) {
        entry = openBelow(folder, name, kAppend, kShareAll, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
        const int code = entry ? 0 : entry.error().code().value();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
            entry = openBelow(folder, name, kAppend, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
            // A name that is taken yet opens as nothing: a link to nothing, as Wine shows one.
            if (!entry && isMissing(entry.error())) return refuse(std::errc::too_many_symbolic_link_levels);
        }
    }
    if (!entry) return std::unexpected(onEntry("open", where, entry.error()));
    if (isReparsePoint(entry->get()) || reparsePointByName(where) || reachedElsewhere(folder, entry->get(), name)) {
        return refuse(std::errc::too_many_symbolic_link_levels);
    }
    if (::GetFileType(entry->get()) != FILE_TYPE_DISK) return refuse(std::errc::invalid_argument);
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(entry->get(), FileStandardInfo, &standard, sizeof standard)) {
        return std::unexpected(Error::onPath("open", where, win::lastError()));
    }
    if (standard.NumberOfLinks > 1) return refuse(std::errc::too_many_links);
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(entry->get()), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd < 0) return std::unexpected(Error::onPath("open", where, std::error_code(errno, std::generic_category())));
    (void)entry->release();  // the descriptor owns it now
    std::FILE* file = ::_fdopen(fd, "ab");
    if (file == nullptr) {
        const std::error_code code(errno, std::generic_category());
        ::_close(fd);
        return std::unexpected(Error::onPath("open", where, code));
    }
    return sys::FilePtr(file);
}

Result<std::vector<FolderEntry>> HeldFolder::list() const {
    // A handle of its own for each listing, opened through the held one (an empty name below it is
    // the folder itself): a directory handle enumerates from where its last listing stopped, and
    // Wine answers a listing from what the handle read the first time.
    auto listing = openBelow(reinterpret_cast<HANDLE>(handle_), "", FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                             FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!listing) return std::unexpected(onEntry("read", path_, listing.error()));
    const HANDLE folder = listing->get();
    std::vector<FolderEntry> entries;
    // Aligned for the records the system writes into it.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) break;
            return std::unexpected(Error::onPath("read", path_, win::codeOf(error)));
        }
        const auto* bytes = reinterpret_cast<const std::byte*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            const std::string name = win::narrow({info->FileName, info->FileNameLength / sizeof(wchar_t)});
            if (name != "." && name != "..") {
                constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
                entries.push_back({name, (info->FileAttributes & kNotPlain) == 0,
                                   static_cast<std::uint64_t>(info->EndOfFile.QuadPart), unixSeconds(info->LastWriteTime)});
            }
            if (info->NextEntryOffset == 0) break;
            bytes += info->NextEntryOffset;
        }
    }
    return entries;
}

Result<std::intptr_t> HeldFolder::openForReading(std::string_view name, bool overlapped) const {
    const std::string where = shown(name);
    if (!isEntryName(name)) return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::invalid_argument)));
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, GENERIC_READ, kShareAll, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE, !overlapped);
    if (!entry) return std::unexpected(onEntry("open", where, entry.error()));
    // Wine opens a link on its Unix side as what it points to, and shows it as a reparse point by
    // name only.
    const DWORD byName = ::GetFileAttributesW(win::widen(where).c_str());
    if (isReparsePoint(entry->get()) || (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    return reinterpret_cast<std::intptr_t>(entry->release());
}

bool HeldFolder::isStillAt(std::string_view path) const {
    const std::wstring wide = win::widen(path);
    const DWORD byName = ::GetFileAttributesW(wide.c_str());
    if (byName == INVALID_FILE_ATTRIBUTES || (byName & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    win::UniqueHandle named(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION held{}, now{};
    return named.valid() && ::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &held) &&
           ::GetFileInformationByHandle(named.get(), &now) && (now.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           held.dwVolumeSerialNumber == now.dwVolumeSerialNumber && held.nFileIndexHigh == now.nFileIndexHigh &&
           held.nFileIndexLow == now.nFileIndexLow;
}

Result<bool> HeldFolder::remove(std::string_view name) const {
    const std::string where = shown(name);
    if (!isEntryName(name)) return std::unexpected(Error::onPath("remove", where, std::make_error_code(std::errc::invalid_argument)));
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, DELETE, kShareAll, FILE_OPEN, 0);
    if (!entry) {
        if (isMissing(entry.error())) return false;
        return std::unexpected(onEntry("remove", where, entry.error()));
    }
    if (reachedElsewhere(reinterpret_cast<HANDLE>(handle_), entry->get(), name)) {
        return std::unexpected(Error::onPath("remove", where, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!::SetFileInformationByHandle(entry->get(), FileDispositionInfo, &gone, sizeof gone)) {
        const std::error_code code = win::lastError();
        // A read-only file refuses deletion on Windows; POSIX removes one all the same.
        if (!makeWritable(reinterpret_cast<HANDLE>(handle_), name) ||
            !::SetFileInformationByHandle(entry->get(), FileDispositionInfo, &gone, sizeof gone)) {
            return std::unexpected(Error::onPath("remove", where, code));
        }
    }
    return true;
}

}  // namespace qms
