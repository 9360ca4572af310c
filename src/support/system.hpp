// The few process and file-system services the core needs from the operating system, in UTF-8.
// One implementation per platform (system_posix.cpp, system_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace qms::sys {

// The variable's value, or "" when it is unset or empty. Names ignore case on Windows. Only the
// making of Places (placesFromEnvironment) and tests read the environment (settings_*.cpp).
[[nodiscard]] std::string getEnv(std::string_view name);

// Sets (or, with an empty value, unsets) a variable of this process.
void setEnv(std::string_view name, std::string_view value);

// The system's temporary folder ($TMPDIR or /tmp; GetTempPath on Windows), never empty.
[[nodiscard]] std::string tempDir();

// The running executable's full path, or "" when it cannot be determined.
[[nodiscard]] std::string executablePath();

[[nodiscard]] std::uint32_t processId();

// The program's arguments in UTF-8, program name first. Windows reads the wide command line.
[[nodiscard]] std::vector<std::string> commandLineArguments(int argc, char** argv);

// Creates the folder and its missing parents (mode 0755). An existing folder is fine; an existing
// file in the way is "mkdir <path>: not a directory".
[[nodiscard]] Status makeDirs(std::string_view path);

// The path made absolute against the working folder and cleaned.
[[nodiscard]] Result<std::string> absolutePath(std::string_view path);

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Creates `path`, which must not exist yet in any form (file, folder or link), with mode 0644, and
// writes `content` to it. A failed write removes the file again.
[[nodiscard]] Status writeNewFile(std::string_view path, std::string_view content);

// Renames `from` to `to`, replacing a file already there in one step: a reader sees the old file
// or the new one, never a part.
[[nodiscard]] Status replaceFile(std::string_view from, std::string_view to);

// True when something is at `path` and it is a symbolic link or, on Windows, any reparse point (a
// junction too): a name that sends whoever opens it somewhere else. The link itself is examined.
[[nodiscard]] bool isLink(std::string_view path);

// Opens a file for appending only, creating it with mode 0644; never truncates, and never opens
// through a link at `path` (that is an error). Only a plain file with no other name is appended
// to: a hard link is errc::too_many_links, and a pipe or device errc::invalid_argument, refused
// without waiting on a pipe.
[[nodiscard]] Result<FilePtr> openAppend(std::string_view path);

// Reads up to out.size() bytes at `offset` from a file handle (a descriptor on POSIX; a HANDLE on
// Windows, opened for overlapped reads or not), waiting for them; short only at the end of the
// file. Errors read "read: <cause>".
[[nodiscard]] Result<std::size_t> readAt(std::intptr_t handle, std::uint64_t offset, std::span<char> out);

// The size of an open file, as the file system has it now (other processes' appends included).
[[nodiscard]] Result<std::uint64_t> fileSize(std::FILE* file);

// The size of the file at `path` as the file itself has it now. On Windows a folder's listing (and
// so stat) can give an old size for a file another handle is appending to, so the file is asked
// through a handle of its own, opened so that it stands in no other use's way (a rename included).
// Errors read "stat <path>: <cause>".
[[nodiscard]] Result<std::uint64_t> fileSizeAt(std::string_view path);

// The local calendar time of a moment (the zone the system is set to).
[[nodiscard]] std::tm localTime(std::time_t t);

// Writing to a connection the peer has closed must fail with an error, not end the process
// (POSIX raises SIGPIPE for that; sendfile cannot ask otherwise per call). Idempotent.
void ignoreBrokenPipes();

// Lets the process open as many descriptors as the system allows it (the soft limit raised to
// the hard one), so many TVs at once do not run it out. Nothing to do on Windows. Idempotent.
void raiseDescriptorLimit();
// How many descriptors the process may have open; none where the system sets no such figure
// (Windows: sockets and handles are limited only by memory).
[[nodiscard]] std::optional<std::uint64_t> descriptorLimit();

// Lowers the calling thread's scheduling priority, for background work (status pages) that must
// yield the processor to the TVs' streams. Idempotent; failures are ignored.
void lowerThreadPriority();

// Hands memory that is free again back to the system where the allocator keeps it otherwise
// (glibc holds on to freed heap pages). Costs a few milliseconds on a large heap; call it after
// large, rare work, never per request.
void releaseFreeMemory();

// True when a failure came from a lack of descriptors or memory rather than from the request:
// worth a "try again" answer, never a "not found".
[[nodiscard]] bool isResourceExhaustion(std::error_code code);

// Writes bytes to standard output or standard error, unbuffered, as whole lines reach a console.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
// Appends bytes to a file opened by openAppend, at once (no stdio buffering left behind). Safe
// from several threads at a time: each call's bytes land together.
void writeFile(std::FILE* file, std::string_view text);

}  // namespace qms::sys
