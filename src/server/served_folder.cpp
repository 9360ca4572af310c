// Holding the served folder, and taking it up again after it was moved or replaced.
#include "server/served_folder.hpp"

#include "support/format.hpp"
#include "support/log_text.hpp"
#include "support/text.hpp"

namespace qms {

std::shared_ptr<const HeldFolder> ServedFolder::current(const std::string& path, const LogFn& logf) {
    const std::int64_t now = now_().time_since_epoch().count();
    std::int64_t due = nextCheck_.load(std::memory_order_relaxed);
    if (now >= due && nextCheck_.compare_exchange_strong(due, now + SteadyClock::duration(kRecheck).count(),
                                                         std::memory_order_relaxed)) {
        recheck(path, logf);
    }
    std::shared_ptr<const HeldFolder> held = held_.load();
    if (!held) {
        // Nothing held yet, or not any more: wait for a check under way (the first one, say, made
        // by a request on another thread) rather than answer before it is done.
        std::lock_guard lock(mutex_);
        held = held_.load();
    }
    return held;
}

std::shared_ptr<const HeldFolder> ServedFolder::checkedNow(const std::string& path, const LogFn& logf) {
    recheck(path, logf);
    return held_.load();
}

std::string ServedFolder::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

void ServedFolder::recheck(const std::string& path, const LogFn& logf) {
    auto log = [&logf](std::string line) {
        if (logf) logf(line);
    };
    std::lock_guard lock(mutex_);
    const std::shared_ptr<const HeldFolder> held = held_.load();
    if (held && held->isStillAt(path)) return;
    auto again = HeldFolder::open(path);
    if (again) {
        if (held) log(fmt::format("served folder: {} was replaced by another folder; serving the one there now", LogText{path}));
        else if (everHeld_) log(fmt::format("served folder: {} is a plain folder again; serving it", LogText{path}));
        held_.store(std::make_shared<const HeldFolder>(std::move(*again)));
        everHeld_ = true;
        problem_.clear();
        return;
    }
    if (held || !everHeld_ || problem_.empty()) {
        log(fmt::format("served folder: WARNING — {} was moved, removed or replaced ({}); nothing is served from it "
                          "until it is a plain folder again",
                          LogText{path}, LogText{again.error().message()}));
    }
    held_.store(nullptr);
    everHeld_ = true;
    problem_ = fmt::format("{} is not the plain folder it was: it was moved, removed or replaced by a link; nothing is "
                           "served from it until it is a plain folder again",
                           quoteText(path));
}

}  // namespace qms
