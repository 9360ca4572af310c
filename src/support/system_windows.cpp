// Windows bodies of the process and file-system services: wide calls at the edge, UTF-8 inside.
#include "support/system.hpp"

#include "support/paths.hpp"
#include "support/windows.hpp"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qms::win {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace qms::win

namespace qms::sys {

using win::narrow;
using win::widen;

std::string tempDir() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0) return "C:\\Windows\\Temp";
    std::string dir = narrow(std::wstring_view(buf, n));
    // GetTempPath ends in a separator; the folder itself is meant.
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

std::string executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

std::uint32_t processId() { return ::GetCurrentProcessId(); }

std::vector<std::string> commandLineArguments(int, char**) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
    ::LocalFree(argv);
    return out;
}

Status makeDirs(std::string_view path) {
    std::error_code ec;
    const auto p = toPath(cleanPath(path));
    if (std::filesystem::is_directory(p, ec)) return {};
    if (std::filesystem::exists(p, ec)) {
        return std::unexpected(Error::onPath("mkdir", path, std::make_error_code(std::errc::not_a_directory)));
    }
    std::filesystem::create_directories(p, ec);
    if (ec && !std::filesystem::is_directory(p)) return std::unexpected(Error::onPath("mkdir", path, ec));
    return {};
}

Result<std::string> absolutePath(std::string_view path) {
    const std::wstring wide = widen(path.empty() ? std::string_view(".") : path);
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::unexpected(Error::onPath("abs", path, win::lastError()));
    std::wstring buf(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, buf.data(), nullptr);
    buf.resize(n);
    return cleanPath(narrow(buf));
}

bool isLink(std::string_view path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<FilePtr> openAppend(std::string_view path) {
    // Opened as itself even when it is a reparse point, so that one can be refused rather than
    // followed to wherever it points.
    HANDLE h = ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(Error::onPath("open", path, win::lastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(h);
        return std::unexpected(Error::onPath("open", path, std::make_error_code(std::errc::too_many_symbolic_link_levels)));
    }
    // Only a plain file with this one name is appended to: a second name (a hard link) may be any
    // file on the volume, planted by an account that could not write it itself for an elevated step
    // or the system account to append to.
    const std::errc refused = ::GetFileType(h) != FILE_TYPE_DISK ? std::errc::invalid_argument
                              : info.nNumberOfLinks > 1 ? std::errc::too_many_links
                                                                      : std::errc{};
    if (refused != std::errc{}) {
        ::CloseHandle(h);
        return std::unexpected(Error::onPath("open", path, std::make_error_code(refused)));
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return std::unexpected(Error::onPath("open", path, std::error_code(errno, std::generic_category())));
    }
    std::FILE* f = ::_fdopen(fd, "ab");
    if (f == nullptr) {
        ::_close(fd);
        return std::unexpected(Error::onPath("open", path, std::error_code(errno, std::generic_category())));
    }
    return FilePtr(f);
}

std::tm localTime(std::time_t t) {
    std::tm out{};
    ::localtime_s(&out, &t);
    return out;
}

Status writeNewFile(std::string_view path, std::string_view content) {
    const std::wstring name = win::widen(path);
    // CREATE_NEW refuses anything already at the path, a link included.
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(Error::onPath("open", path, win::lastError()));
    std::string_view rest = content;
    while (!rest.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
        if (!::WriteFile(h, rest.data(), chunk, &written, nullptr) || written == 0) {
            const std::error_code code = win::lastError();
            ::CloseHandle(h);
            ::DeleteFileW(name.c_str());
            return std::unexpected(Error::onPath("write", path, code));
        }
        rest.remove_prefix(written);
    }
    ::CloseHandle(h);
    return {};
}

Status replaceFile(std::string_view from, std::string_view to) {
    if (!::MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return std::unexpected(Error::onPath("rename", from, win::lastError()));
    }
    return {};
}

// Windows has no SIGPIPE: a closed connection is an error code already.
void ignoreBrokenPipes() {}

// Windows has no per-process descriptor limit to raise.
void raiseDescriptorLimit() {}

std::optional<std::uint64_t> descriptorLimit() { return std::nullopt; }

void lowerThreadPriority() { (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

// The Windows heap gives decommitted pages back by itself.
void releaseFreeMemory() {}

bool isResourceExhaustion(std::error_code code) {
    if (code.category() != std::system_category()) return false;
    switch (code.value()) {
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_NONPAGED_SYSTEM_RESOURCES:
        case ERROR_PAGED_SYSTEM_RESOURCES:
        case ERROR_COMMITMENT_LIMIT:
            return true;
        default:
            return false;
    }
}

namespace {
void writeTo(DWORD which, std::string_view text) {
    HANDLE h = ::GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        const std::wstring wide = widen(text);
        DWORD written = 0;
        ::WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}
}  // namespace

void writeStdout(std::string_view text) { writeTo(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeTo(STD_ERROR_HANDLE, text); }
// The C runtime locks the stream for each call.
Result<std::size_t> readAt(std::intptr_t handle, std::uint64_t offset, std::span<char> out) {
    // An overlapped handle needs an event to wait on, and any handle reads at the offset the
    // OVERLAPPED names.
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return std::unexpected(Error("read", win::lastError()));
    std::size_t done = 0;
    Result<std::size_t> result = done;
    while (done < out.size()) {
        OVERLAPPED overlapped{};
        const std::uint64_t at = offset + done;
        overlapped.Offset = static_cast<DWORD>(at);
        overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
        overlapped.hEvent = event;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        HANDLE file = reinterpret_cast<HANDLE>(handle);
        // Done at once or pending, the result comes from GetOverlappedResult.
        const bool started = ::ReadFile(file, out.data() + done, want, nullptr, &overlapped) ||
                             ::GetLastError() == ERROR_IO_PENDING;
        if (!started || !::GetOverlappedResult(file, &overlapped, &got, TRUE)) {
            if (::GetLastError() != ERROR_HANDLE_EOF) result = std::unexpected(Error("read", win::lastError()));
            break;
        }
        if (got == 0) break;
        done += got;
        result = done;
    }
    ::CloseHandle(event);
    return result;
}

Result<std::uint64_t> fileSizeAt(std::string_view path) {
    HANDLE h = ::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(Error::onPath("stat", path, win::lastError()));
    LARGE_INTEGER size{};
    const bool known = ::GetFileSizeEx(h, &size) != 0;
    const std::error_code why = known ? std::error_code() : win::lastError();
    ::CloseHandle(h);
    if (!known) return std::unexpected(Error::onPath("stat", path, why));
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::uint64_t> fileSize(std::FILE* file) {
    LARGE_INTEGER size{};
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !::GetFileSizeEx(handle, &size)) {
        return std::unexpected(Error("stat", win::lastError()));
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

void writeFile(std::FILE* file, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

}  // namespace qms::sys
