// The server's log file, kept to a bounded size so that years of unattended running cannot fill
// the disk: once media-server.log passes a size it becomes media-server.1.log (the older files
// moving up to media-server.<n>.log, the oldest dropped) and a new media-server.log starts. Every
// file it opens, renames and deletes is reached through the held log folder, never by a path
// looked up again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/held_folder.hpp"
#include "support/system.hpp"

namespace qms {

// The log's file in its folder.
inline constexpr std::string_view kLogFileName = "media-server.log";

// Creates `folder` with its parents and opens media-server.log in it for appending (0644).
// Errors of either step come back unchanged; nothing is opened after a failed folder creation.
[[nodiscard]] Result<sys::FilePtr> openLogFile(std::string_view folder);

// "year/month/day hour:minute:second " in local time: what every line of the log starts with,
// the logger's and the file's own notices alike.
[[nodiscard]] std::string logTimestamp(SystemTime when);

// About 10 MiB a file and four older files: the log never takes much more than 50 MiB.
inline constexpr std::uint64_t kLogFileLimit = 10 * 1024 * 1024;
inline constexpr int kOlderLogFiles = 4;

// The name the current file has between the two halves of a rotation: it leaves its own name
// first and takes media-server.1.log once the older files have made room. One left over (a stop
// in between, or an older file that could not move) is finished by the next rotation or opening.
inline constexpr std::string_view kRotatingLogFileName = "media-server.rotating.log";

struct LogRotation {
    std::uint64_t limitBytes = kLogFileLimit;  // the size past which the file is renamed
    int olderFiles = kOlderLogFiles;           // how many renamed files are kept (at least 1)
};

// "media-server.<n>.log": the nth older file, 1 the newest.
[[nodiscard]] std::string olderLogFileName(int n);

// What the log takes in `folder`: media-server.log, a rotation's file in between and the older
// files, each as far as it is a plain file that can be examined (a link counts nothing). Reads
// through the folder held for the moment; a folder that cannot be held takes nothing.
[[nodiscard]] std::uint64_t logFilesSize(std::string_view folder, int olderFiles = kOlderLogFiles);
// The same, failing where the folder cannot be held or one of the files cannot be examined (a file
// that is not there counts nothing and is no failure).
[[nodiscard]] Result<std::uint64_t> readLogFilesSize(std::string_view folder, int olderFiles = kOlderLogFiles);

// How a rotation renames one entry of its folder to another that must be free: the held folder's
// own rename, unless a test hands in one that refuses as a log viewer or an append-only file does.
using RenameLogEntry = std::function<Status(const HeldFolder& folder, std::string_view from, std::string_view to)>;

class RotatingLogFile {
public:
    // Opens media-server.log in the held `folder` for appending (created when absent; a link, a
    // folder or a pipe at the name, or a file with other names, is refused with the folder's
    // "open <folder>/media-server.log: cause"). A rotation that a stop cut short is finished first.
    [[nodiscard]] static Result<std::unique_ptr<RotatingLogFile>> open(HeldFolder folder, LogRotation rotation = {},
                                                                       RenameLogEntry rename = {});
    // The same in the folder at `folder`, made with its parents first (that error comes back
    // unchanged) and then held; a link at the folder's own name is refused ("hold <folder>: ...").
    [[nodiscard]] static Result<std::unique_ptr<RotatingLogFile>> open(std::string_view folder, LogRotation rotation = {});

    // Appends `text` and, once the file has passed its limit, rotates. The current file leaves its
    // name first; only then do the older files move up and the oldest go. A rotation that cannot
    // be made (another program holds the current file open without letting it be renamed, as a
    // log viewer on Windows may; an append-only file on Linux; something other than a plain file
    // at one of the names) moves and drops nothing, leaves the lines going to the same file, and
    // is tried again after a sixteenth of the limit more; the first failure after a success is
    // said in the log itself, once. No line is lost or held back while the current file stays
    // within what the whole log may take (the limit for it and each older file): any account that
    // may read the log can hold it open for good, and the lines a LAN client causes must not then
    // fill the disk. Past that the lines are left out and counted (said once when it starts), the
    // rotation is tried again after every sixteenth of the limit left out, and the count goes
    // into the new file once one is made. Thread-safe.
    void write(std::string_view text);

private:
    RotatingLogFile(HeldFolder folder, LogRotation rotation, RenameLogEntry rename, sys::FilePtr file, std::uint64_t size);
    void rotate();
    // What the current file may reach while it cannot be rotated: what the whole log may take.
    [[nodiscard]] std::uint64_t ceiling() const;
    // Counts `text` as left out; true when the file could be rotated meanwhile and takes lines again.
    [[nodiscard]] bool leaveOut(std::string_view text);
    void writeNotice(std::string_view text);
    [[nodiscard]] Status rotateOnce();

    std::mutex mutex_;
    const HeldFolder folder_;
    const LogRotation rotation_;
    const RenameLogEntry rename_;
    sys::FilePtr file_;
    std::uint64_t size_;      // what the file holds, as far as this process knows
    std::uint64_t nextTry_;   // the size at which to look at rotating again
    bool toldWaiting_ = false;  // the log says a rotation waits; cleared when one is made
    std::uint64_t leftOutLines_ = 0;  // lines not written since the current file reached its ceiling
    std::uint64_t leftOutBytes_ = 0;  // and their bytes, which pace the tries to rotate meanwhile
};

}  // namespace qms
