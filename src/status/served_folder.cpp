// Holding the served folder, and taking it up again after it was moved or replaced.
#include "status/served_folder.hpp"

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
        // Nothing held yet, or not any more: wait for a check under way rather than answer before
        // it is done. The request that won the turn above may not have taken the lock yet, so a
        // folder never checked at all is checked here, under the same lock.
        std::lock_guard lock(mutex_);
        held = held_.load();
        if (!held && !everHeld_) {
            recheckLocked(path, logf);
            held = held_.load();
        }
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

namespace {

// Why nothing is served while the folder's own name names no plain folder.
std::string notThereProblem(const std::string& path) {
    return fmt::format("{} is not the plain folder it was: it was moved, removed or replaced by a link; nothing is "
                       "served from it until it is a plain folder again",
                       quoteText(path));
}

std::string notThereLine(const std::string& path, const Error& cause) {
    return fmt::format("served folder: WARNING — {} was moved, removed or replaced ({}); nothing is served from it "
                       "until it is a plain folder again",
                       LogText{path}, LogText{cause.message()});
}

}  // namespace

void ServedFolder::recheck(const std::string& path, const LogFn& logf) {
    std::lock_guard lock(mutex_);
    recheckLocked(path, logf);
}

void ServedFolder::recheckLocked(const std::string& path, const LogFn& logf) {
    if (!routeRecorded_) {
        // The first check records the way as it is; runServer makes that check as it starts, so
        // every link on the way that is honoured was there before the server was.
        auto recorded = recordRoute(path);
        if (!recorded) return refuse(notThereProblem(path), notThereLine(path, recorded.error()), logf);
        route_ = std::move(*recorded);
        routeRecorded_ = true;
        const auto split = splitLeaf(path);
        if (route_ && split && !sameFolderPath(split->first, parentPath(*route_)) && logf) {
            logf(fmt::format("served folder: {} is reached through a link: {} is really {}; that real path is what "
                             "is checked from now on, with no link on it followed",
                             LogText{path}, LogText{split->first}, LogText{parentPath(*route_)}));
        }
    }
    if (!route_) {
        // A root: there is no way to it to be swapped, only the folder itself.
        const std::shared_ptr<const HeldFolder> held = held_.load();
        if (held && held->isStillAt(path)) return;
        return hold(path, HeldFolder::open(path), logf);
    }
    RouteWalk walked = HeldFolder::walk(*route_, path);
    const RouteCheck check = judgeRoute(*route_, walked.steps);
    if (check.verdict != RouteVerdict::intact) {
        std::string problem = routeProblem(*route_, check, path);
        const std::string line = fmt::format("served folder: WARNING — {}", problem);
        return refuse(std::move(problem), line, logf);
    }
    hold(path, std::move(walked.leaf), logf);
}

void ServedFolder::hold(const std::string& path, Result<HeldFolder> reached, const LogFn& logf) {
    if (!reached) return refuse(notThereProblem(path), notThereLine(path, reached.error()), logf);
    const std::shared_ptr<const HeldFolder> held = held_.load();
    if (held) {
        const auto before = held->identity();
        const auto now = reached->identity();
        // The same folder: keep the handle that has held it all along.
        if (before && now && *before == *now) return;
        if (logf) logf(fmt::format("served folder: {} was replaced by another folder; serving the one there now", LogText{path}));
    } else if (everHeld_ && logf) {
        logf(fmt::format("served folder: {} is a plain folder again; serving it", LogText{path}));
    }
    held_.store(std::make_shared<const HeldFolder>(std::move(*reached)));
    everHeld_ = true;
    problem_.clear();
}

void ServedFolder::refuse(std::string problem, const std::string& logLine, const LogFn& logf) {
    if ((held_.load() || !everHeld_ || problem != problem_) && logf) logf(logLine);
    held_.store(nullptr);
    everHeld_ = true;
    problem_ = std::move(problem);
}

}  // namespace qms
