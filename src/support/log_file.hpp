// The server's log file, kept to a bounded size so that years of unattended running cannot fill
// the disk: once media-server.log passes a size it becomes media-server.1.log (the older files
// moving up to media-server.<n>.log, the oldest dropped) and a new media-server.log starts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/system.hpp"

namespace qms {

// About 10 MiB a file and four older files: the log never takes much more than 50 MiB.
inline constexpr std::uint64_t kLogFileLimit = 10 * 1024 * 1024;
inline constexpr int kOlderLogFiles = 4;

struct LogRotation {
    std::uint64_t limitBytes = kLogFileLimit;  // the size past which the file is renamed
    int olderFiles = kOlderLogFiles;           // how many renamed files are kept (at least 1)
};

// "media-server.<n>.log": the nth older file, 1 the newest.
[[nodiscard]] std::string olderLogFileName(int n);

// What the log takes in `folder`: media-server.log and its older files, as far as they can be read.
[[nodiscard]] std::uint64_t logFilesSize(std::string_view folder, int olderFiles = kOlderLogFiles);

class RotatingLogFile {
public:
    // Creates `folder` with its parents and opens media-server.log in it for appending, as
    // openLogFile does; its errors come back unchanged.
    [[nodiscard]] static Result<std::unique_ptr<RotatingLogFile>> open(std::string folder, LogRotation rotation = {});

    // Appends `text` and, once the file has passed its limit, rotates. A rotation that cannot be
    // made (another program holds one of the files open without letting it be renamed, as a log
    // viewer on Windows may) leaves the lines going to the same file, and is tried again after a
    // sixteenth of the limit more: no line is ever lost or held back. Thread-safe.
    void write(std::string_view text);

private:
    RotatingLogFile(std::string folder, LogRotation rotation, sys::FilePtr file, std::uint64_t size);
    void rotate();
    [[nodiscard]] bool shiftOlderFiles() const;
    [[nodiscard]] std::string pathOf(std::string_view name) const;

    std::mutex mutex_;
    const std::string folder_;
    const LogRotation rotation_;
    sys::FilePtr file_;
    std::uint64_t size_;      // what the file holds, as far as this process knows
    std::uint64_t nextTry_;   // the size at which to look at rotating again
};

}  // namespace qms
