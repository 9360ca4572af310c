// POSIX bodies of the process and file-system services.
#include "support/system.hpp"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/paths.hpp"

namespace qms::sys {

namespace {
std::error_code lastErrno() { return {errno, std::generic_category()}; }

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(std::size_t(n));
    }
}
}  // namespace

std::string tempDir() {
    std::string dir = getEnv("TMPDIR");
    return dir.empty() ? "/tmp" : dir;
}

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

std::uint32_t processId() { return static_cast<std::uint32_t>(::getpid()); }

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

Status makeDirs(std::string_view path) {
    const std::string clean = cleanPath(path);
    struct stat st {};
    if (::stat(clean.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return std::unexpected(Error::onPath("mkdir", path, std::make_error_code(std::errc::not_a_directory)));
    }
    const auto slash = clean.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto parent = makeDirs(clean.substr(0, slash)); !parent) return parent;
    }
    if (::mkdir(clean.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(Error::onPath("mkdir", path, lastErrno()));
    }
    return {};
}

Result<std::string> absolutePath(std::string_view path) {
    if (isAbsolutePath(path)) return cleanPath(path);
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return std::unexpected(Error::onPath("getwd", "", lastErrno()));
    return joinPath({buf, path});
}

Result<FilePtr> openAppend(std::string_view path) {
    const std::string p(path);
    // O_NONBLOCK: a pipe planted at the name opens at once (and is refused below) rather than
    // holding the process until someone reads it.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return std::unexpected(Error::onPath("open", path, lastErrno()));
    // Only a plain file with this one name is appended to: a second name (a hard link) may be any
    // file on the volume that the account who planted it could not write itself.
    struct stat st {};
    std::error_code refused;
    if (::fstat(fd, &st) != 0) refused = lastErrno();
    else if (!S_ISREG(st.st_mode)) refused = std::make_error_code(std::errc::invalid_argument);
    else if (st.st_nlink > 1) refused = std::make_error_code(std::errc::too_many_links);
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refused = lastErrno();
    }
    if (refused) {
        ::close(fd);
        return std::unexpected(Error::onPath("open", path, refused));
    }
    std::FILE* f = ::fdopen(fd, "a");
    if (f == nullptr) {
        auto err = lastErrno();
        ::close(fd);
        return std::unexpected(Error::onPath("open", path, err));
    }
    return FilePtr(f);
}

bool isLink(std::string_view path) {
    struct stat st {};
    return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::tm localTime(std::time_t t) {
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

Status writeNewFile(std::string_view path, std::string_view content) {
    const std::string name(path);
    // O_EXCL with O_CREAT also refuses a link at the path, dangling or not.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return std::unexpected(Error::onPath("open", path, lastErrno()));
    std::string_view rest = content;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::error_code code = n < 0 ? lastErrno() : std::make_error_code(std::errc::io_error);
            ::close(fd);
            ::unlink(name.c_str());
            return std::unexpected(Error::onPath("write", path, code));
        }
        rest.remove_prefix(std::size_t(n));
    }
    if (::close(fd) != 0) {
        const std::error_code code = lastErrno();
        ::unlink(name.c_str());
        return std::unexpected(Error::onPath("write", path, code));
    }
    return {};
}

Status replaceFile(std::string_view from, std::string_view to) {
    if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) {
        return std::unexpected(Error::onPath("rename", from, lastErrno()));
    }
    return {};
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void raiseDescriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<std::uint64_t> descriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

void lowerThreadPriority() {
#if defined(__linux__)
    // On Linux the nice value is per thread: this one only.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

bool isResourceExhaustion(std::error_code code) {
    if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
    const int e = code.value();
    return e == EMFILE || e == ENFILE || e == ENOMEM || e == ENOBUFS;
}

void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, text); }
void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }
// One write(2) on an O_APPEND descriptor: the kernel places each call's bytes together at the end.
void writeFile(std::FILE* file, std::string_view text) { writeAll(::fileno(file), text); }

Result<std::size_t> readAt(std::intptr_t handle, std::uint64_t offset, std::span<char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(static_cast<int>(handle), out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error("read", lastErrno()));
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<std::uint64_t> fileSizeAt(std::string_view path) {
    struct stat st {};
    if (::stat(std::string(path).c_str(), &st) != 0) return std::unexpected(Error::onPath("stat", path, lastErrno()));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<std::uint64_t> fileSize(std::FILE* file) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0) return std::unexpected(Error("stat", lastErrno()));
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace qms::sys
