// Holding a folder on Linux: a descriptor of the folder itself, and every operation relative to it
// (openat, renameat, unlinkat), never following a link at the entry.
#include "support/held_folder.hpp"

#include "support/system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qms {

namespace {

std::error_code lastErrno() { return {errno, std::generic_category()}; }

bool isEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Error notAnEntry(std::string_view op, std::string_view shown) {
    return Error::onPath(op, shown, std::make_error_code(std::errc::invalid_argument));
}

}  // namespace

namespace {

// Opens the folder `entry` below `folder` as itself with `mode` (O_RDONLY to list it, O_PATH only
// to pass through). O_NOFOLLOW with O_DIRECTORY gives ENOTDIR for a link on Linux; the error then
// says what it is.
std::expected<int, std::error_code> openFolderBelow(int folder, const std::string& entry, int mode) {
    const int fd = ::openat(folder, entry.c_str(), mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    std::error_code code = lastErrno();
    struct stat st {};
    if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        code = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    return std::unexpected(code);
}

}  // namespace

Result<HeldFolder> HeldFolder::open(std::string_view path) { return holdBelow(AT_FDCWD, path, path); }

Result<HeldFolder> HeldFolder::holdBelow(std::intptr_t parent, std::string_view name, std::string_view shown) {
    const std::string entry(name);
    if (parent != AT_FDCWD && !isEntryName(name)) return std::unexpected(notAnEntry("hold", shown));
    auto fd = openFolderBelow(static_cast<int>(parent), entry, O_RDONLY);
    if (!fd) return std::unexpected(Error::onPath("hold", shown, fd.error()));
    return HeldFolder(*fd, std::string(shown));
}

namespace {

// What the descriptor `fd` (opened with O_PATH | O_NOFOLLOW, so a link is the link itself) is.
StepSeen seeStep(int fd) {
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {StepKind::missing, {}, {}};
        return {StepKind::failed, {}, lastErrno()};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {StepKind::failed, {}, lastErrno()};
    if (S_ISLNK(st.st_mode)) return {StepKind::link, {}, {}};
    if (!S_ISDIR(st.st_mode)) return {StepKind::other, {}, {}};
    return {StepKind::folder, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}, {}};
}

}  // namespace

RouteWalk HeldFolder::walk(const FolderRoute& route, std::string_view shown) {
    RouteWalk walked{{}, std::unexpected(Error::onPath("hold", shown, std::make_error_code(std::errc::no_such_file_or_directory)))};
    // O_PATH: a step needs only to be passed through, as the system itself would, not read.
    int at = ::open(route.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    walked.steps.push_back(seeStep(at));
    for (const std::string& name : route.names) {
        if (walked.steps.back().kind != StepKind::folder) break;
        int next = -1;
        if (isEntryName(name)) next = ::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        else errno = EINVAL;
        walked.steps.push_back(seeStep(next));
        ::close(at);
        at = next;
    }
    if (walked.steps.back().kind == StepKind::folder) walked.leaf = holdBelow(at, route.leaf, shown);
    if (at >= 0) ::close(at);
    return walked;
}

Result<FileIdentity> HeldFolder::identity() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return std::unexpected(Error::onPath("stat", path_, lastErrno()));
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<std::string> realFolderPath(std::string_view path) {
    char* real = ::realpath(std::string(path).c_str(), nullptr);
    if (real == nullptr) return std::unexpected(Error::onPath("resolve", path, lastErrno()));
    std::string resolved(real);
    ::free(real);
    return resolved;
}

void HeldFolder::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool HeldFolder::isLink(std::string_view name) const {
    struct stat st {};
    return isEntryName(name) &&
           ::fstatat(static_cast<int>(handle_), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

Result<std::string> HeldFolder::readSmall(std::string_view name, std::size_t limit) const {
    auto opened = openForReading(name, false);
    if (!opened) return std::unexpected(opened.error());
    const int fd = static_cast<int>(*opened);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(Error::onPath("open", shown(name), std::make_error_code(std::errc::invalid_argument)));
    }
    // A second name: what an elevated step reads here (a request, a record) may be any file of the
    // volume that the account who put the name here may not read itself.
    if (st.st_nlink > 1) {
        ::close(fd);
        return std::unexpected(Error::onPath("open", shown(name), std::make_error_code(std::errc::too_many_links)));
    }
    std::string content(limit + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::error_code code = lastErrno();
            ::close(fd);
            return std::unexpected(Error::onPath("read", shown(name), code));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > limit) return std::unexpected(Error::onPath("read", shown(name), std::make_error_code(std::errc::file_too_large)));
    content.resize(got);
    return content;
}

Status HeldFolder::writeNew(std::string_view name, std::string_view content, std::string_view) const {
    if (!isEntryName(name)) return std::unexpected(notAnEntry("open", shown(name)));
    const std::string entry(name);
    const int folder = static_cast<int>(handle_);
    // O_EXCL with O_CREAT also refuses a link at the name, dangling or not.
    const int fd = ::openat(folder, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return std::unexpected(Error::onPath("open", shown(name), lastErrno()));
    std::string_view rest = content;
    std::error_code failed;
    while (!rest.empty() && !failed) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed = n < 0 ? lastErrno() : std::make_error_code(std::errc::io_error);
        else rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0 && !failed) failed = lastErrno();
    if (failed) {
        ::unlinkat(folder, entry.c_str(), 0);
        return std::unexpected(Error::onPath("write", shown(name), failed));
    }
    return {};
}

Status HeldFolder::rename(std::string_view from, std::string_view to, bool replaceExisting) const {
    if (!isEntryName(from) || !isEntryName(to)) return std::unexpected(notAnEntry("rename", shown(from)));
    const int folder = static_cast<int>(handle_);
    const std::string source(from), target(to);
    if (replaceExisting) {
        if (::renameat(folder, source.c_str(), folder, target.c_str()) != 0) {
            return std::unexpected(Error::onPath("rename", shown(from), lastErrno()));
        }
        return {};
    }
    if (::renameat2(folder, source.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(Error::onPath("rename", shown(from), lastErrno()));
    // A file system without the flag: a second name made exclusively, then the first one dropped,
    // which never replaces anything either (a link at `to` refuses the new name as any entry does).
    struct stat st {};
    if (::fstatat(folder, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected(Error::onPath("rename", shown(from), std::make_error_code(std::errc::operation_not_supported)));
    }
    if (::linkat(folder, source.c_str(), folder, target.c_str(), 0) != 0) {
        return std::unexpected(Error::onPath("rename", shown(from), lastErrno()));
    }
    if (::unlinkat(folder, source.c_str(), 0) != 0) {
        const std::error_code code = lastErrno();
        ::unlinkat(folder, target.c_str(), 0);
        return std::unexpected(Error::onPath("rename", shown(from), code));
    }
    return {};
}

Result<std::optional<FolderEntry>> HeldFolder::examine(std::string_view name) const {
    if (!isEntryName(name)) return std::unexpected(notAnEntry("stat", shown(name)));
    struct stat st {};
    if (::fstatat(static_cast<int>(handle_), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::optional<FolderEntry>();
        return std::unexpected(Error::onPath("stat", shown(name), lastErrno()));
    }
    return FolderEntry{std::string(name), S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                       static_cast<std::int64_t>(st.st_mtime)};
}

Result<sys::FilePtr> HeldFolder::openForAppending(std::string_view name) const {
    if (!isEntryName(name)) return std::unexpected(notAnEntry("open", shown(name)));
    // O_NOFOLLOW refuses a link at the name even with O_CREAT, so nothing is created where a
    // dangling one points; O_NONBLOCK lets a pipe fail or open at once rather than wait for a reader.
    const int fd = ::openat(static_cast<int>(handle_), std::string(name).c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        const std::error_code code =
            errno == ELOOP ? std::make_error_code(std::errc::too_many_symbolic_link_levels) : lastErrno();
        return std::unexpected(Error::onPath("open", shown(name), code));
    }
    std::error_code refused;
    struct stat st {};
    if (::fstat(fd, &st) != 0) refused = lastErrno();
    else if (!S_ISREG(st.st_mode)) refused = std::make_error_code(std::errc::invalid_argument);
    else if (st.st_nlink > 1) refused = std::make_error_code(std::errc::too_many_links);
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refused = lastErrno();
    }
    std::FILE* file = refused ? nullptr : ::fdopen(fd, "a");
    if (file == nullptr) {
        if (!refused) refused = lastErrno();
        ::close(fd);
        return std::unexpected(Error::onPath("open", shown(name), refused));
    }
    return sys::FilePtr(file);
}

Result<std::vector<FolderEntry>> HeldFolder::list() const {
    // A descriptor of its own for the listing, which closedir closes; the held one stays.
    const int fd = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        const std::error_code code = lastErrno();
        if (fd >= 0) ::close(fd);
        return std::unexpected(Error::onPath("read", path_, code));
    }
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry& entry = entries.emplace_back(FolderEntry{std::string(name)});
        struct stat st {};
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.regular = S_ISREG(st.st_mode);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.modifiedUnix = static_cast<std::int64_t>(st.st_mtime);
        }
        errno = 0;
    }
    const std::error_code code = lastErrno();
    ::closedir(dir);
    if (code.value() != 0) return std::unexpected(Error::onPath("read", path_, code));
    return entries;
}

Result<std::intptr_t> HeldFolder::openForReading(std::string_view name, bool) const {
    if (!isEntryName(name)) return std::unexpected(notAnEntry("open", shown(name)));
    // O_NONBLOCK: a pipe in the folder must not hang the open; plain files ignore it.
    const int fd = ::openat(static_cast<int>(handle_), std::string(name).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const std::error_code code =
            errno == ELOOP ? std::make_error_code(std::errc::too_many_symbolic_link_levels) : lastErrno();
        return std::unexpected(Error::onPath("open", shown(name), code));
    }
    return fd;
}

bool HeldFolder::isStillAt(std::string_view path) const {
    struct stat held {}, named {};
    return ::fstat(static_cast<int>(handle_), &held) == 0 && ::lstat(std::string(path).c_str(), &named) == 0 &&
           S_ISDIR(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

HeldFile::~HeldFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::size_t> HeldFile::readAt(std::uint64_t offset, std::span<char> out) const {
    return sys::readAt(handle_, offset, out);
}

Result<std::uint64_t> HeldFile::size() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return std::unexpected(Error("stat", lastErrno()));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<bool> HeldFolder::remove(std::string_view name) const {
    if (!isEntryName(name)) return std::unexpected(notAnEntry("remove", shown(name)));
    if (::unlinkat(static_cast<int>(handle_), std::string(name).c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    return std::unexpected(Error::onPath("remove", shown(name), lastErrno()));
}

Result<HeldFolder> HeldFolder::openRoot(std::string_view root) {
    // O_PATH: the walk only passes through it.
    const int fd = ::open(std::string(root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::onPath("hold", root, lastErrno()));
    return HeldFolder(fd, std::string(root));
}

Result<HeldFolder> HeldFolder::holdFolder(std::string_view name, std::string_view shown) const {
    return holdBelow(handle_, name, shown);
}

Result<HeldFolder> HeldFolder::passFolder(std::string_view name, std::string_view shown) const {
    if (!isEntryName(name)) return std::unexpected(notAnEntry("hold", shown));
    auto fd = openFolderBelow(static_cast<int>(handle_), std::string(name), O_PATH);
    if (!fd) return std::unexpected(Error::onPath("hold", shown, fd.error()));
    return HeldFolder(*fd, std::string(shown));
}

Result<HeldFolder> HeldFolder::makeFolder(std::string_view name, std::string_view shown, std::string_view) const {
    if (!isEntryName(name)) return std::unexpected(notAnEntry("mkdir", shown));
    const int folder = static_cast<int>(handle_);
    const std::string entry(name);
    // mkdirat makes nothing where anything is, a dangling link included (EEXIST).
    if (::mkdirat(folder, entry.c_str(), 0755) != 0) return std::unexpected(Error::onPath("mkdir", shown, lastErrno()));
    auto held = holdBelow(handle_, name, shown);
    if (!held) return held;
    // Exactly 0755: a umask that leaves the group write would let the group change it.
    if (::fchmod(static_cast<int>(held->handle_), 0755) != 0) return std::unexpected(Error::onPath("chmod", shown, lastErrno()));
    return held;
}

Result<FolderFacts> HeldFolder::facts() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        return std::unexpected(Error::onPath("read the permissions of", path_, lastErrno()));
    }
    return posixFolderFacts(st.st_uid, st.st_gid, st.st_mode, ::geteuid());
}

}  // namespace qms
