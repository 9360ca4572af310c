// The process logger: one line per call, prefixed with the local date and time
// ("2025/03/14 09:26:53 "), safe for concurrent use, its destination switchable at run time.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qms {

// A log function: takes one finished line (callers format with std::format) and writes it.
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
    enum class Sink { standardError, standardOutput, file };
    std::mutex mutex_;
    Sink sink_ = Sink::standardError;
    std::FILE* file_ = nullptr;
};

// The one logger of the process.
[[nodiscard]] ProcessLogger& processLogger();

// "year/month/day hour:minute:second " in local time.
[[nodiscard]] std::string logTimestamp(std::chrono::system_clock::time_point when);

}  // namespace qms
