// Whole-file reads and writes with UTF-8 paths, the way the small state files are handled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace qms {

// The error behind the last failed file-stream operation on this thread (errno where the library
// set it, else a generic I/O error). Clear errno before the operation.
[[nodiscard]] std::error_code lastIoError();

// Nothing when `path` names a folder (following links); otherwise why not: "does not exist", "not
// a folder", or the error of looking ("stat <path>: <cause>", with its code).
[[nodiscard]] Status checkFolder(std::string_view path);
// A folder refused, in the words staff see: "directory "<path>" is not <what> (<cause>)", the
// path quoted with backslash escapes, keeping the cause's code.
[[nodiscard]] Error folderRefusal(std::string_view path, std::string_view what, const Error& cause);

// The file's whole content.
[[nodiscard]] Result<std::string> readWholeFile(std::string_view path);
// The file's whole content when it holds at most `limit` bytes; a larger file is the error
// "read <path>: file too large" (errc::file_too_large), after reading no more than limit + 1 bytes.
[[nodiscard]] Result<std::string> readSmallFile(std::string_view path, std::size_t limit);
// Creates or truncates the file (mode 0644) and writes `content` in place.
[[nodiscard]] Status writeWholeFile(std::string_view path, std::string_view content);

// Writes `content` to a new file beside `path` under a name of its own ("<path>.<random>.tmp",
// created exclusively, so nothing already there can be written through or block the write) and
// renames it over `path`: a reader that opens the file as soon as it exists never sees it half
// written. The temporary file is gone again whatever fails.
[[nodiscard]] Status writeFileAtomically(std::string_view path, std::string_view content);

// Writes `content` to a new file in the temporary folder, named from `pattern` with random
// hexadecimal for its "*" (created exclusively, like the above); gives its path.
[[nodiscard]] Result<std::string> writeTemporaryFile(std::string_view pattern, std::string_view content);

// Removes a file or an empty folder: true when it did, false when nothing was there.
[[nodiscard]] Result<bool> removeEntry(std::string_view path);

// The room on the drive (volume) that holds a path.
struct DiskSpace {
    std::uint64_t freeBytes = 0;  // what this user may still write there
    std::uint64_t sizeBytes = 0;  // the drive's whole size
};
// The room on the drive of `path`, or "disk space <path>: <cause>".
[[nodiscard]] Result<DiskSpace> diskSpace(std::string_view path);

// The file operations of the one-shot actions, as values a test can replace.
struct FileOperations {
    std::function<Status(std::string_view folder)> makeDirs;
    std::function<Result<bool>(std::string_view path)> remove;
    std::function<Result<std::string>(std::string_view pattern, std::string_view content)> writeTemporaryFile;
    std::function<Result<std::string>(std::string_view path)> absolutePath;
    std::function<Status(std::string_view path)> checkFolder;
};
// The real ones: sys::makeDirs, removeEntry, writeTemporaryFile, sys::absolutePath, checkFolder.
[[nodiscard]] FileOperations systemFileOperations();

}  // namespace qms
