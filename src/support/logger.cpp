// The process logger and its time-stamp prefix.
#include "support/logger.hpp"

#include <ctime>

#include "support/per_second.hpp"
#include "support/system.hpp"

namespace qms {

namespace {
thread_local LogBatch* currentBatch = nullptr;
constexpr std::size_t kBatchLimit = 64 * 1024;

// The prefix is a local-time conversion: worked out once a second, not once a line.
std::string_view currentTimestamp() {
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

// The whole line as it is written: the time stamp, the message on one line, the line feed.
void appendLogLine(std::string& out, std::string_view line) {
    out += currentTimestamp();
    appendOneLine(out, line);
    out += '\n';
}

}  // namespace

// A line goes straight into the thread's batch, which keeps its buffer from line to line; only a
// thread without one (no event loop) makes a string of its own. No thread_local string: MinGW
// frees a thread's thread_local storage before it runs their destructors.
void Logger::log(std::string_view line) const {
    if (currentBatch != nullptr && currentBatch->take(*this, line)) return;
    std::string text;
    appendLogLine(text, line);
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

bool LogBatch::take(const Logger& logger, std::string_view line) {
    if (logger_ == nullptr) logger_ = &logger;
    if (&logger != logger_) return false;
    const bool first = pending_.empty();
    appendLogLine(pending_, line);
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

}  // namespace qms
