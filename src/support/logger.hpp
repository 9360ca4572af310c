// The process logger: one line per call, prefixed with the local date and time
// ("2025/03/14 09:26:53 "), safe for concurrent use, its destination switchable at run time.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/system.hpp"

namespace qms {

// A log function: takes one finished line (callers format with {fmt}) and writes it.
using LogFn = std::function<void(std::string_view line)>;

class ProcessLogger {
public:
    // Standard error until told otherwise.
    void toStderr();
    void toStdout();
    // Lines go to `file` (not owned) until the destination changes again.
    void toFile(std::FILE* file);

    // Writes the prefix, the line and a line feed as one write. Thread-safe.
    void log(std::string_view line);

    // A log function bound to this logger.
    [[nodiscard]] LogFn fn();

private:
    friend class LogBatch;
    void write(std::string_view text);

    enum class Sink { standardError, standardOutput, file };
    // Lines are written under the shared side, so that threads logging at once never wait for
    // each other's writes; a change of destination takes the exclusive side.
    std::shared_mutex mutex_;
    Sink sink_ = Sink::standardError;
    std::FILE* file_ = nullptr;
};

// While a thread holds a LogBatch, the lines it logs through `logger` wait in the batch and go
// out together when it flushes. An event loop flushes at the end of each turn, so a busy server
// writes a turn's request lines in one call, and no line waits longer than the turn it was logged
// in. The batch flushes when it is destroyed, and at once when it grows large.
class LogBatch {
public:
    // `scheduleFlush` runs when a line starts a new batch; it must see that flush() is called.
    LogBatch(ProcessLogger& logger, std::function<void()> scheduleFlush);
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
    ~LogBatch();

    void flush();

private:
    friend class ProcessLogger;
    // True when the batch took the line.
    bool take(const ProcessLogger& logger, std::string_view text);

    ProcessLogger& logger_;
    std::function<void()> scheduleFlush_;
    std::string pending_;
    LogBatch* outer_;
};

// The one logger of the process.
[[nodiscard]] ProcessLogger& processLogger();

// "year/month/day hour:minute:second " in local time.
[[nodiscard]] std::string logTimestamp(std::chrono::system_clock::time_point when);

inline constexpr std::string_view kLogFileName = "media-server.log";

// Creates `folder` with its parents and opens media-server.log in it for appending (0644).
// Errors of either step come back unchanged; nothing is opened after a failed folder creation.
[[nodiscard]] Result<sys::FilePtr> openLogFile(std::string_view folder);

}  // namespace qms
