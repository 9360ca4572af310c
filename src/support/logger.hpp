// The logger: one line per call, prefixed with the local date and time ("2025/03/14 09:26:53 "),
// safe for concurrent use, its destination fixed when it is made.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/log_file.hpp"
#include "support/system.hpp"

namespace qms {

// A log function: takes one finished line (callers format with {fmt}) and writes it.
using LogFn = std::function<void(std::string_view line)>;

// One destination for log lines, chosen when the logger is made and never changed: whoever owns
// the logger hands its function down.
class Logger {
public:
    enum class Stream { standardError, standardOutput };
    explicit Logger(Stream stream = Stream::standardError) noexcept : stream_(stream) {}
    // Lines go to `file`, which the logger closes when it goes.
    explicit Logger(sys::FilePtr file) noexcept : file_(std::move(file)) {}
    // Lines go to the server's log file, which rotates as it grows.
    explicit Logger(std::unique_ptr<RotatingLogFile> file) noexcept : rotating_(std::move(file)) {}
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Writes the prefix, the line and a line feed as one write. Thread-safe. One call is one line
    // whatever it is given: a line break inside `line` is written as "\n" (a lone CR as "\r"),
    // and the breaks it ends with are dropped.
    void log(std::string_view line) const;

    // A log function bound to this logger, which must outlive it.
    [[nodiscard]] LogFn fn() const;

private:
    friend class LogBatch;
    void write(std::string_view text) const;

    Stream stream_ = Stream::standardError;
    sys::FilePtr file_;
    std::unique_ptr<RotatingLogFile> rotating_;
};

// While a thread holds a LogBatch, the lines it logs through a Logger wait in the batch and go
// out together when it flushes. An event loop flushes at the end of each turn, so a busy server
// writes a turn's request lines in one call, and no line waits longer than the turn it was logged
// in. The batch holds the lines of the first logger that logs through it (another logger's lines
// go out at once); it flushes when it is destroyed, and at once when it grows large. Its logger
// must outlive it.
class LogBatch {
public:
    // `scheduleFlush` runs when a line starts a new batch; it must see that flush() is called.
    explicit LogBatch(std::function<void()> scheduleFlush);
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
    ~LogBatch();

    void flush();

private:
    friend class Logger;
    // True when the batch took the line (a message, written with its time stamp and line feed).
    bool take(const Logger& logger, std::string_view line);

    const Logger* logger_ = nullptr;
    std::function<void()> scheduleFlush_;
    std::string pending_;
    LogBatch* outer_;
};

}  // namespace qms
