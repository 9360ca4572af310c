// The log file's rotation, made so that a refusal at any step loses nothing: the current file
// leaves its name before anything older moves, and only plain files are ever moved or dropped.
#include "support/log_file.hpp"

#include <algorithm>
#include <cstdio>

#include "support/format.hpp"
#include "support/paths.hpp"

namespace qms {

Result<sys::FilePtr> openLogFile(std::string_view folder) {
    if (auto made = sys::makeDirs(folder); !made) return std::unexpected(made.error());
    return sys::openAppend(joinPath({folder, kLogFileName}));
}

std::string logTimestamp(SystemTime when) {
    const std::tm tm = sys::localTime(toTimeT(when));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string olderLogFileName(int n) { return fmt::format("media-server.{}.log", n); }

std::uint64_t logFilesSize(std::string_view folder, int olderFiles) {
    return readLogFilesSize(folder, olderFiles).value_or(0);
}

Result<std::uint64_t> readLogFilesSize(std::string_view folder, int olderFiles) {
    auto held = HeldFolder::open(folder);
    if (!held) return std::unexpected(held.error());
    std::uint64_t total = 0;
    std::optional<Error> failed;
    auto add = [&](std::string_view name) {
        auto seen = held->examine(name);
        if (!seen) {
            if (!failed) failed = seen.error();
            return;
        }
        if (*seen && (*seen)->regular) total += (*seen)->size;
    };
    add(kLogFileName);
    add(kRotatingLogFileName);
    for (int n = 1; n <= olderFiles; ++n) add(olderLogFileName(n));
    if (failed) return std::unexpected(std::move(*failed));
    return total;
}

namespace {

Error notPlain(const HeldFolder& folder, std::string_view name) {
    return Error(fmt::format("rotate {}/{}: not a plain file", folder.path(), name));
}

// Nothing at `name` (false), a plain file there (true), or why the rotation must not touch it.
Result<bool> plainFileAt(const HeldFolder& folder, std::string_view name) {
    auto seen = folder.examine(name);
    if (!seen) return std::unexpected(seen.error());
    if (!*seen) return false;
    if (!(*seen)->regular) return std::unexpected(notPlain(folder, name));
    return true;
}

// Frees media-server.1.log. The older files move one place up as far as the first free place (a
// rotation cut short leaves one), and only when there is none is the oldest dropped. Every file
// that has to move is looked at before anything moves: anything but a plain file there (a link, a
// folder) stops the rotation with nothing moved or dropped. A refusal in between (a viewer holding
// one of them) leaves a free place that the next try starts from, so it drops nothing more.
Status makeRoomForNewest(const HeldFolder& folder, int olderFiles, const RenameLogEntry& rename) {
    int free = 0;
    for (int n = 1; n <= olderFiles && free == 0; ++n) {
        auto plain = plainFileAt(folder, olderLogFileName(n));
        if (!plain) return std::unexpected(plain.error());
        if (!*plain) free = n;
    }
    if (free == 0) {
        auto removed = folder.remove(olderLogFileName(olderFiles));
        if (!removed) return std::unexpected(removed.error());
        free = olderFiles;
    }
    for (int n = free - 1; n >= 1; --n) {
        if (auto moved = rename(folder, olderLogFileName(n), olderLogFileName(n + 1)); !moved) return moved;
    }
    return {};
}

// Gives a file left at the rotation's own name its place as media-server.1.log.
Status finishLeftover(const HeldFolder& folder, int olderFiles, const RenameLogEntry& rename) {
    auto plain = plainFileAt(folder, kRotatingLogFileName);
    if (!plain) return std::unexpected(plain.error());
    if (!*plain) return {};
    if (auto made = makeRoomForNewest(folder, olderFiles, rename); !made) return made;
    return rename(folder, kRotatingLogFileName, olderLogFileName(1));
}

Status renameInHeldFolder(const HeldFolder& folder, std::string_view from, std::string_view to) {
    return folder.rename(from, to, false);
}

// One line, whatever a cause holds.
std::string oneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

}  // namespace

Result<std::unique_ptr<RotatingLogFile>> RotatingLogFile::open(std::string_view folder, LogRotation rotation) {
    if (auto made = sys::makeDirs(folder); !made) return std::unexpected(made.error());
    auto held = HeldFolder::open(folder);
    if (!held) return std::unexpected(held.error());
    return open(std::move(*held), rotation);
}

Result<std::unique_ptr<RotatingLogFile>> RotatingLogFile::open(HeldFolder folder, LogRotation rotation,
                                                               RenameLogEntry rename) {
    rotation.olderFiles = std::max(rotation.olderFiles, 1);
    rotation.limitBytes = std::max<std::uint64_t>(rotation.limitBytes, 1);
    if (!rename) rename = renameInHeldFolder;
    // A stop between the two halves of a rotation: the file at the rotation's name is older than
    // whatever media-server.log holds now. Not finished now, it is on the next rotation.
    (void)finishLeftover(folder, rotation.olderFiles, rename);
    auto file = folder.openForAppending(kLogFileName);
    if (!file) return std::unexpected(file.error());
    const std::uint64_t size = sys::fileSize(file->get()).value_or(0);
    return std::unique_ptr<RotatingLogFile>(
        new RotatingLogFile(std::move(folder), rotation, std::move(rename), std::move(*file), size));
}

RotatingLogFile::RotatingLogFile(HeldFolder folder, LogRotation rotation, RenameLogEntry rename, sys::FilePtr file,
                                 std::uint64_t size)
    : folder_(std::move(folder)),
      rotation_(rotation),
      rename_(std::move(rename)),
      file_(std::move(file)),
      size_(size),
      nextTry_(rotation.limitBytes) {}

std::uint64_t RotatingLogFile::ceiling() const {
    return rotation_.limitBytes * static_cast<std::uint64_t>(rotation_.olderFiles + 1);
}

void RotatingLogFile::writeNotice(std::string_view text) {
    const std::string line = fmt::format("{}log file: {}\n", logTimestamp(systemTimeOfDay()), text);
    sys::writeFile(file_.get(), line);
    size_ += line.size();
}

bool RotatingLogFile::leaveOut(std::string_view text) {
    const std::uint64_t retryStep = std::max<std::uint64_t>(rotation_.limitBytes / 16, 1);
    // The first line left out tries at once; then every sixteenth of the limit.
    const bool tryNow = leftOutBytes_ == 0 || (leftOutBytes_ + text.size()) / retryStep != leftOutBytes_ / retryStep;
    if (tryNow) {
        rotate();
        if (size_ < ceiling()) {
            if (leftOutLines_ > 0) {
                writeNotice(fmt::format("{} lines ({} bytes) were left out while {} could not be rotated", leftOutLines_,
                                        leftOutBytes_, kLogFileName));
            }
            leftOutLines_ = 0;
            leftOutBytes_ = 0;
            return true;
        }
    }
    ++leftOutLines_;
    leftOutBytes_ += text.size();
    return false;
}

void RotatingLogFile::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (size_ >= ceiling() && !leaveOut(text)) return;
    sys::writeFile(file_.get(), text);
    size_ += text.size();
    if (size_ >= nextTry_) rotate();
    if (size_ >= ceiling()) {
        writeNotice(fmt::format("{} has reached {} bytes and still cannot be rotated; further lines are left out "
                                "and counted until it can be",
                                kLogFileName, size_));
    }
}

void RotatingLogFile::rotate() {
    // Another process (the network setup step) may append to the same file: ask the file itself.
    if (auto actual = sys::fileSize(file_.get())) size_ = *actual;
    const std::uint64_t retryStep = std::max<std::uint64_t>(rotation_.limitBytes / 16, 1);
    if (size_ < rotation_.limitBytes) {
        nextTry_ = rotation_.limitBytes;
        return;
    }
    nextTry_ = size_ + retryStep;
    if (auto rotated = rotateOnce(); !rotated) {
        if (toldWaiting_) return;
        toldWaiting_ = true;
        const std::string line = fmt::format(
            "{}log file: not rotated yet ({}); the lines go on in {}, and it is tried again as it grows\n",
            logTimestamp(systemTimeOfDay()), oneLine(rotated.error().message()), kLogFileName);
        sys::writeFile(file_.get(), line);
        size_ += line.size();
        return;
    }
    toldWaiting_ = false;
    nextTry_ = std::max(rotation_.limitBytes, size_ + retryStep);
}

// The current file leaves its name first, to the rotation's own: when it cannot (a viewer holds
// it, it is append-only), nothing older has moved. Until a new file is open the lines go on into
// the renamed one, which this process still holds, so none is lost in between.
Status RotatingLogFile::rotateOnce() {
    if (auto finished = finishLeftover(folder_, rotation_.olderFiles, rename_); !finished) return finished;
    auto current = plainFileAt(folder_, kLogFileName);
    if (!current) return std::unexpected(current.error());
    // Nothing at the name: someone took the file away; this process's lines start a new one.
    if (*current) {
        if (auto moved = rename_(folder_, kLogFileName, kRotatingLogFileName); !moved) return moved;
    }
    auto fresh = folder_.openForAppending(kLogFileName);
    if (!fresh) {
        // Back where it was; should even that fail, the next rotation gives it its older place.
        if (*current) (void)rename_(folder_, kRotatingLogFileName, kLogFileName);
        return std::unexpected(fresh.error());
    }
    file_ = std::move(*fresh);
    size_ = sys::fileSize(file_.get()).value_or(0);
    // Should an older file refuse to move now, the renamed file keeps the rotation's name until
    // the next rotation finishes it: its lines stay where they are meanwhile.
    (void)finishLeftover(folder_, rotation_.olderFiles, rename_);
    return {};
}

}  // namespace qms
