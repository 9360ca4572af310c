// The log file's rotation.
#include "support/log_file.hpp"

#include <algorithm>
#include <filesystem>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"

namespace qms {

std::string olderLogFileName(int n) { return fmt::format("media-server.{}.log", n); }

std::uint64_t logFilesSize(std::string_view folder, int olderFiles) {
    std::uint64_t total = 0;
    auto add = [&](std::string_view name) { total += sys::fileSizeAt(joinPath({folder, name})).value_or(0); };
    add(kLogFileName);
    for (int n = 1; n <= olderFiles; ++n) add(olderLogFileName(n));
    return total;
}

Result<std::unique_ptr<RotatingLogFile>> RotatingLogFile::open(std::string folder, LogRotation rotation) {
    auto file = openLogFile(folder);
    if (!file) return std::unexpected(file.error());
    const std::uint64_t size = sys::fileSize(file->get()).value_or(0);
    rotation.olderFiles = std::max(rotation.olderFiles, 1);
    rotation.limitBytes = std::max<std::uint64_t>(rotation.limitBytes, 1);
    return std::unique_ptr<RotatingLogFile>(new RotatingLogFile(std::move(folder), rotation, std::move(*file), size));
}

RotatingLogFile::RotatingLogFile(std::string folder, LogRotation rotation, sys::FilePtr file, std::uint64_t size)
    : folder_(std::move(folder)), rotation_(rotation), file_(std::move(file)), size_(size), nextTry_(rotation.limitBytes) {}

void RotatingLogFile::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    sys::writeFile(file_.get(), text);
    size_ += text.size();
    if (size_ >= nextTry_) rotate();
}

std::string RotatingLogFile::pathOf(std::string_view name) const { return joinPath({folder_, name}); }

// The older files each move one place up, the oldest dropped. False when one of them cannot be
// moved: then nothing further is moved, so no file is put over another that still exists.
bool RotatingLogFile::shiftOlderFiles() const {
    if (!removeEntry(pathOf(olderLogFileName(rotation_.olderFiles)))) return false;
    for (int n = rotation_.olderFiles - 1; n >= 1; --n) {
        const std::string from = pathOf(olderLogFileName(n));
        std::error_code ec;
        if (std::filesystem::symlink_status(toPath(from), ec).type() == std::filesystem::file_type::not_found) continue;
        if (!sys::replaceFile(from, pathOf(olderLogFileName(n + 1)))) return false;
    }
    return true;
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
    const std::string current = pathOf(kLogFileName);
    // The file is renamed while this process still has it open, so a line written meanwhile lands
    // in the older file; only once a new file is open do the lines go there.
    if (!shiftOlderFiles() || !sys::replaceFile(current, pathOf(olderLogFileName(1)))) return;
    auto fresh = sys::openAppend(current);
    if (!fresh) return;  // the lines go on into the renamed file until a new one can be opened
    file_ = std::move(*fresh);
    size_ = 0;
    nextTry_ = rotation_.limitBytes;
}

}  // namespace qms
