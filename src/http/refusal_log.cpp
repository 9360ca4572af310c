// Logging refused requests: the first from each address at once, the rest summed once a minute.
#include "http/refusal_log.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "support/format.hpp"
#include "support/log_text.hpp"

namespace qms {

namespace {

namespace ip = boost::asio::ip;

// An IPv4 client reached through a dual-stack socket is the same client as over IPv4.
ip::address unmapped(const ip::address& peer) {
    // The test comes first because both to_v6() and the v4_mapped conversion throw on an address
    // of the wrong kind.
    if (peer.is_v6() && peer.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, peer.to_v6());
    return peer;
}

// "404 ×4300, 400 ×12": the most frequent first, and the lower status first among equals.
std::string statusesText(const std::map<unsigned, std::uint64_t>& statuses) {
    std::vector<std::pair<unsigned, std::uint64_t>> ordered(statuses.begin(), statuses.end());
    // The map hands its entries over by rising status, and a stable sort keeps that order between
    // equal counts: 400 ×5 and 404 ×5 stay in that order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [status, times] : ordered) {
        if (!text.empty()) text += ", ";
        fmt::format_to(std::back_inserter(text), "{} \u00d7{}", status, times);
    }
    return text;
}

std::string_view plural(std::uint64_t n, std::string_view one, std::string_view many) { return n == 1 ? one : many; }

// "http: 404 for GET /x.mp4 from 10.0.0.7", leaving out what the request did not get as far as.
std::string firstLine(unsigned status, std::string_view method, std::string_view target, std::string_view from) {
    std::string line = fmt::format("http: {}", status);
    if (!method.empty() || !target.empty()) {
        line += " for";
        if (!method.empty()) fmt::format_to(std::back_inserter(line), " {}", LogText{method});
        if (!target.empty()) fmt::format_to(std::back_inserter(line), " {}", LogText{target});
    }
    fmt::format_to(std::back_inserter(line), " from {}", from);
    return line;
}

}  // namespace

RefusalLog::RefusalLog(LogFn logf, RefusalLimits limits) : logf_(std::move(logf)), limits_(limits) {}

void RefusalLog::refused(const ip::address& peer, std::string_view method, std::string_view target, unsigned status,
                         SteadyTime now) {
    // Returns before the lock, so a lower status neither opens a window nor ends one that is due.
    if (status < 400) return;
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        // The old window has to close before this refusal is counted, or it would land in the
        // summary of a minute already over. Its summary lines also go ahead of the new first line.
        if (isDue(now)) lines = close();
        // count() needs an open window. It starts at this refusal's own time, not on a whole
        // minute of the clock.
        if (!window_) window_.emplace(Window{.start = now});
        if (auto line = count(peer, method, target, status)) lines.push_back(std::move(*line));
    }
    // The mutex is not recursive, so a log function that reported a refusal itself would deadlock
    // if called under it.
    log(lines);
}

void RefusalLog::flushIfDue(SteadyTime now) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        if (!isDue(now)) return;
        lines = close();
    }
    log(lines);
}

void RefusalLog::flush() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        lines = close();
    }
    log(lines);
}

// Call with mutex_ held. With no window open nothing is ever due; otherwise 59 s after the start
// is too early and exactly 60 s is enough.
bool RefusalLog::isDue(SteadyTime now) const { return window_ && now - window_->start >= kRefusalWindow; }

void RefusalLog::log(const std::vector<std::string>& lines) const {
    if (!logf_) return;
    for (const std::string& line : lines) logf_(line);
}

// Call with mutex_ held and window_ set, since it is dereferenced unchecked.
std::optional<std::string> RefusalLog::count(const ip::address& peer, std::string_view method, std::string_view target,
                                             unsigned status) {
    Window& w = *window_;
    const ip::address address = unmapped(peer);
    // A linear search is enough, as the list never grows past addressesNamed.
    const auto named = std::find_if(w.named.begin(), w.named.end(), [&](const Named& n) { return n.peer == address; });
    if (named != w.named.end()) {
        ++named->more;
        ++named->statuses[status];
        return std::nullopt;
    }
    // The first refusal goes into neither `more` nor `statuses`, so the two agree: `more` is the
    // sum of the status counts.
    if (w.named.size() < limits_.addressesNamed) {
        w.named.push_back({.peer = address, .shown = address.to_string()});
        return firstLine(status, method, target, w.named.back().shown);
    }
    // Looking the address up first keeps a known one from setting moreOthers when the set is full.
    // With room for three, a repeat of the third changes nothing, while a fourth sets the flag.
    if (!w.others.contains(address)) {
        if (w.others.size() < limits_.otherAddressesTold) w.others.insert(address);
        else w.moreOthers = true;
    }
    // Counted even when the set had no room for the address, so the total stays exact.
    ++w.otherRefusals;
    ++w.otherStatuses[status];
    return std::nullopt;
}

std::vector<std::string> RefusalLog::close() {
    std::vector<std::string> lines;
    if (!window_) return lines;
    for (const Named& n : window_->named) {
        if (n.more == 0) continue;
        lines.push_back(fmt::format("http: {} more refused {} from {} in the last minute ({})", n.more,
                                    plural(n.more, "request", "requests"), n.shown, statusesText(n.statuses)));
    }
    if (window_->otherRefusals > 0) {
        const std::size_t told = window_->others.size();
        // "More than 1" still takes the plural, so the singular needs exactly one address told and
        // none turned away.
        const bool oneOther = told == 1 && !window_->moreOthers;
        lines.push_back(fmt::format("http: {} refused {} from {}{} other {} in the last minute ({})", window_->otherRefusals,
                                    plural(window_->otherRefusals, "request", "requests"),
                                    window_->moreOthers ? "more than " : "", told, oneOther ? "address" : "addresses",
                                    statusesText(window_->otherStatuses)));
    }
    // Reset last, as the lines above are built from the window. The next refusal then opens an
    // empty one, where every address gets a first line again.
    window_.reset();
    return lines;
}

}  // namespace qms
