// Holding a folder on Windows: a handle on the folder's own entry that shares no right to delete
// (so no one can rename, remove or swap the folder while it is held), and every operation opened
// relative to that handle with NtCreateFile, reparse points not followed.
#include "support/held_folder.hpp"

#include "support/file_refusal.hpp"
#include "support/system.hpp"

#include "support/windows.hpp"

#include <aclapi.h>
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
    // A second name: what an elevated step reads here (a request, a record) may be any file of the
    // volume that the account who put the name here may not read itself.
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(entry->get(), FileStandardInfo, &standard, sizeof standard)) {
        return std::unexpected(Error::onPath("open", where, win::lastError()));
    }
    if (standard.NumberOfLinks > 1) {
        return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::too_many_links)));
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
                // With FILE_ATTRIBUTE_REPARSE_POINT set, EaSize holds the reparse tag: a deduplicated
                // or compressed file, or a cloud placeholder, is a plain file; a link is not.
                entries.push_back({name, windowsListsAsPlain({info->FileAttributes, info->EaSize}),
                                   static_cast<std::uint64_t>(info->EndOfFile.QuadPart), unixSeconds(info->LastWriteTime)});
            }
            if (info->NextEntryOffset == 0) break;
            bytes += info->NextEntryOffset;
        }
    }
    return entries;
}

namespace {

// How the folder shows the entry at `path` by name, as Wine shows a link on its Unix side (a reparse
// point by name only); nothing when it cannot be looked at.
std::optional<WindowsFileFacts> factsByName(std::string_view path) {
    const std::wstring wide = win::widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    WindowsFileFacts facts{attributes, 0};
    // The tag of a reparse point, as a listing gives it. A name with a wildcard would list other
    // entries: its tag stays unknown, which counts as a link.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && wide.find_first_of(L"*?") == std::wstring::npos) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) facts.reparseTag = found.dwReserved0;
            ::FindClose(search);
        }
    }
    return facts;
}

}  // namespace

Result<std::intptr_t> HeldFolder::openForReading(std::string_view name, bool overlapped) const {
    const std::string where = shown(name);
    if (!isEntryName(name)) return std::unexpected(Error::onPath("open", where, std::make_error_code(std::errc::invalid_argument)));
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, GENERIC_READ, kShareAll, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE, !overlapped);
    if (!entry) {
        // Told apart for staff: a file moved in from another account's folder keeps its permissions.
        if (entry.error().code().value() == ERROR_ACCESS_DENIED) {
            return std::unexpected(Error::onPath("open", where, refusalCode(FileRefusal::unreadable)));
        }
        return std::unexpected(onEntry("open", where, entry.error()));
    }
    // Asked of the handle that was opened, so a second name made after any listing counts too.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(entry->get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !::GetFileInformationByHandleEx(entry->get(), FileStandardInfo, &standard, sizeof standard)) {
        return std::unexpected(Error::onPath("open", where, win::lastError()));
    }
    // A hard link: every signed-in account may add files to the videos folder, and where Windows
    // lets an account link a file it cannot write, a second name here would hand the TVs any file
    // on the drive that this process may read. A file with one name is the folder's own.
    const FileRefusal refusal = judgeWindowsOpen({tag.FileAttributes, tag.ReparseTag}, factsByName(where), standard.NumberOfLinks);
    if (refusal != FileRefusal::none) return std::unexpected(Error::onPath("open", where, refusalCode(refusal)));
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

Result<HeldFolder> HeldFolder::openRoot(std::string_view root) {
    // Only to pass through, shared in every way: a root is never renamed or removed.
    win::UniqueHandle h(::CreateFileW(win::widen(root).c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
                                      kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return std::unexpected(Error::onPath("hold", root, win::lastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) return std::unexpected(Error::onPath("hold", root, win::lastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::unexpected(Error::onPath("hold", root, std::make_error_code(std::errc::not_a_directory)));
    }
    return HeldFolder(reinterpret_cast<std::intptr_t>(h.release()), std::string(root));
}

Result<HeldFolder> HeldFolder::holdFolder(std::string_view name, std::string_view shown) const {
    auto held = holdBelow(handle_, name, shown);
    // The same word for nothing there as on POSIX, for the callers that make what is missing.
    if (!held && isMissing(held.error())) {
        return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    return held;
}

Result<HeldFolder> HeldFolder::passFolder(std::string_view name, std::string_view shown) const {
    if (!isEntryName(name)) return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::invalid_argument)));
    const auto link = [&] { return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::too_many_symbolic_link_levels))); };
    if (reparsePointByName(shown)) return link();
    auto entry = openBelow(reinterpret_cast<HANDLE>(handle_), name, FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                           FILE_DIRECTORY_FILE);
    if (!entry) {
        if (isMissing(entry.error())) {
            return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::no_such_file_or_directory)));
        }
        return std::unexpected(onEntry("hold", shown, entry.error()));
    }
    // A junction, a symbolic link, a mounted folder: any name-surrogate reparse point. Another kind
    // on a folder (a cloud-files placeholder) is the folder itself, as the route's walk takes it.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(entry->get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return std::unexpected(Error::onPath("hold", shown, win::lastError()));
    }
    const StepKind kind = windowsStepKind(tag.FileAttributes, tag.ReparseTag);
    if (kind == StepKind::link) return link();
    if (kind != StepKind::folder) return std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::not_a_directory)));
    return HeldFolder(reinterpret_cast<std::intptr_t>(entry->release()), std::string(shown));
}

Result<HeldFolder> HeldFolder::makeFolder(std::string_view name, std::string_view shown, std::string_view windowsSecurity) const {
    if (!isEntryName(name)) return std::unexpected(Error::onPath("mkdir", shown, std::make_error_code(std::errc::invalid_argument)));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!windowsSecurity.empty() && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                        win::widen(windowsSecurity).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return std::unexpected(Error::onPath("mkdir", shown, win::lastError()));
    }
    // FILE_CREATE fails on anything already there, a link included; the handle is the new folder
    // itself, so nothing can be put in its place between making and holding it. Shared as `open`
    // shares a held folder: no one else may rename or delete it meanwhile.
    auto made = openBelow(reinterpret_cast<HANDLE>(handle_), name, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE, true, descriptor);
    if (descriptor != nullptr) ::LocalFree(descriptor);
    if (!made) {
        const int code = made.error().code().value();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
            return std::unexpected(Error::onPath("mkdir", shown, std::make_error_code(std::errc::file_exists)));
        }
        return std::unexpected(onEntry("mkdir", shown, made.error()));
    }
    return HeldFolder(reinterpret_cast<std::intptr_t>(made->release()), std::string(shown));
}

namespace {

// The account a security identifier stands for, to this process (`self` its own).
Account accountOf(PSID sid, PSID self) {
    if (::IsWellKnownSid(sid, WinLocalSystemSid)) return Account::system;
    if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return Account::administrators;
    if (self != nullptr && ::EqualSid(sid, self)) return Account::self;
    if (::IsWellKnownSid(sid, WinCreatorOwnerSid)) return Account::creatorOwner;
    if (::IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) return Account::ownerRights;
    // The system's own installer service, which owns much of what Windows ships.
    PSID trusted = nullptr;
    Account account = Account::other;
    if (::ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &trusted)) {
        if (::EqualSid(sid, trusted)) account = Account::system;
        ::LocalFree(trusted);
    }
    return account;
}

// "DOMAIN\name" where the account can be looked up, else the identifier as text.
std::string accountName(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use{};
    if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        std::wstring full = domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
        return win::narrow(full);
    }
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return {};
    std::string out = win::narrow(text);
    ::LocalFree(text);
    return out;
}

// The account this process runs as, in `buffer` (which must outlive the SID); none when the token
// cannot be read.
PSID processUser(std::vector<std::uint64_t>& buffer) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    win::UniqueHandle held(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.assign(size / sizeof(std::uint64_t) + 1, 0);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &size)) {
        return nullptr;
    }
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

}  // namespace

Result<FolderFacts> HeldFolder::facts() const {
    // A handle of its own on the same folder, with the right to read its permissions, opened
    // through the held one (an empty name below it is the folder itself).
    auto folder = openBelow(reinterpret_cast<HANDLE>(handle_), "", READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                            FILE_DIRECTORY_FILE);
    if (!folder) return std::unexpected(onEntry("read the permissions of", path_, folder.error()));
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetSecurityInfo(folder->get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) return std::unexpected(Error::onPath("read the permissions of", path_, win::codeOf(status)));
    std::vector<std::uint64_t> userBuffer;
    const PSID self = processUser(userBuffer);
    FolderFacts facts;
    if (owner != nullptr) {
        facts.owner = accountOf(owner, self);
        facts.ownerName = accountName(owner);
    }
    facts.noAccessList = dacl == nullptr;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // ACCESS_ALLOWED_ACE and ACCESS_ALLOWED_CALLBACK_ACE keep the account right after the mask;
        // the other allowing kinds are counted as anyone's.
        std::optional<Account> account;
        std::string name;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            account = accountOf(sid, self);
            if (*account == Account::other) name = accountName(sid);
        }
        if (auto entry = windowsAccessEntry(header->AceType, header->AceFlags, allowed->Mask, account, std::move(name))) {
            facts.entries.push_back(std::move(*entry));
        }
    }
    ::LocalFree(descriptor);
    return facts;
}

}  // namespace qms
