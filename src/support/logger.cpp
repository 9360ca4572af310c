// The process logger and its time-stamp prefix.
#include "support/logger.hpp"

#include <cstdio>
#include <ctime>

#include "support/paths.hpp"
#include "support/per_second.hpp"
#include "support/system.hpp"

namespace qms {

namespace {
thread_local LogBatch* currentBatch = nullptr;
constexpr std::size_t kBatchLimit = 64 * 1024;

// The prefix is a local-time conversion: worked out once a second, not once a line.
const std::string& currentTimestamp() {
    return textOfThisSecond([](std::int64_t unixSeconds) {
        return logTimestamp(fromTimeT(static_cast<std::time_t>(unixSeconds)));
    });
}

// Outside text is escaped where it is put into a message (escapeLogText); this is the last line
// of defence for the rest, such as a tool's output inside an error: one call must stay one line,
// or a message could end with a line that reads like another step's. A line break inside becomes
// the two characters "\n" (a CR LF pair too, so Windows tools' output reads as it does on
// screen), a lone CR "\r"; the line breaks a message ends with are dropped, the logger ends it.
void appendOneLine(std::string& out, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    for (std::size_t at = 0;;) {
        const std::size_t brk = line.find_first_of("\r\n", at);
        if (brk == std::string_view::npos) {
            out += line.substr(at);
            return;
        }
        out += line.substr(at, brk - at);
        const bool crlf = line[brk] == '\r' && brk + 1 < line.size() && line[brk + 1] == '\n';
        out += line[brk] == '\r' && !crlf ? "\\r" : "\\n";
        at = brk + (crlf ? 2 : 1);
    }
}

}  // namespace

void Logger::log(std::string_view line) const {
    thread_local std::string text;  // reused: no allocation per line once it has grown
    text.assign(currentTimestamp());
    appendOneLine(text, line);
    text += '\n';
    if (currentBatch != nullptr && currentBatch->take(*this, text)) return;
    write(text);
}

void Logger::write(std::string_view text) const {
    if (rotating_) return rotating_->write(text);
    if (file_) return sys::writeFile(file_.get(), text);
    if (stream_ == Stream::standardOutput) return sys::writeStdout(text);
    sys::writeStderr(text);
}

LogBatch::LogBatch(std::function<void()> scheduleFlush) : scheduleFlush_(std::move(scheduleFlush)), outer_(currentBatch) {
    currentBatch = this;
}

LogBatch::~LogBatch() {
    flush();
    currentBatch = outer_;
}

bool LogBatch::take(const Logger& logger, std::string_view text) {
    if (logger_ == nullptr) logger_ = &logger;
    if (&logger != logger_) return false;
    const bool first = pending_.empty();
    pending_ += text;
    if (pending_.size() >= kBatchLimit) flush();
    else if (first) scheduleFlush_();
    return true;
}

void LogBatch::flush() {
    if (pending_.empty()) return;
    logger_->write(pending_);
    pending_.clear();
    if (pending_.capacity() > kBatchLimit) pending_.shrink_to_fit();
}

LogFn Logger::fn() const {
    return [this](std::string_view line) { log(line); };
}

std::string logTimestamp(SystemTime when) {
    const std::tm tm = sys::localTime(toTimeT(when));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

Result<sys::FilePtr> openLogFile(std::string_view folder) {
    if (auto made = sys::makeDirs(folder); !made) return std::unexpected(made.error());
    return sys::openAppend(joinPath({folder, kLogFileName}));
}

}  // namespace qms
