// Counting replies per loop and summing the loops.
#include "http/traffic.hpp"

namespace qms {

MethodKind methodKindOf(std::string_view method) {
    if (method == "GET") return MethodKind::get;
    if (method == "HEAD") return MethodKind::head;
    return MethodKind::other;
}

std::string_view methodKindWord(MethodKind kind) {
    switch (kind) {
        case MethodKind::get: return "GET";
        case MethodKind::head: return "HEAD";
        case MethodKind::other: break;
    }
    return "other";
}

std::string_view replyKindWord(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::file: return "file";
        case ReplyKind::page: return "page";
        case ReplyKind::metrics: return "metrics";
        case ReplyKind::other: break;
    }
    return "other";
}

std::uint64_t ReplyTimes::count() const {
    std::uint64_t total = 0;
    for (std::uint64_t n : buckets) total += n;
    return total;
}

void LoopTraffic::answeredIn(ReplyKind kind, std::chrono::nanoseconds took) {
    const auto k = static_cast<std::size_t>(kind);
    if (k >= kReplyKinds) return;
    if (took.count() < 0) took = {};  // a test clock moved back
    std::size_t bucket = 0;
    while (bucket < kReplyTimeBounds.size() && took > kReplyTimeBounds[bucket]) ++bucket;
    add(replyBuckets_[k][bucket], 1);
    add(replyNanos_[k], static_cast<std::uint64_t>(took.count()));
}

void LoopTraffic::replied(MethodKind method, unsigned status) {
    const unsigned statusClass = status / 100;
    if (statusClass < 1 || statusClass > kStatusClasses) return;  // the server writes none such
    add(replies_[static_cast<std::size_t>(method)][statusClass - 1], 1);
    if (status == 503) add(refusedBusy_, 1);
    if (statusClass == 4) add(refusedBadInput_, 1);
}

void LoopTraffic::addTo(TrafficTotals& totals) const {
    for (std::size_t m = 0; m < kMethodKinds; ++m) {
        for (std::size_t c = 0; c < kStatusClasses; ++c) totals.replies[m][c] += replies_[m][c].load(std::memory_order_relaxed);
    }
    totals.bodyBytes += bodyBytes_.load(std::memory_order_relaxed);
    totals.refusedBusy += refusedBusy_.load(std::memory_order_relaxed);
    totals.refusedBadInput += refusedBadInput_.load(std::memory_order_relaxed);
    totals.closedIdle += closedIdle_.load(std::memory_order_relaxed);
    totals.closedForRoom += closedForRoom_.load(std::memory_order_relaxed);
    totals.refusedConnections += refusedConnections_.load(std::memory_order_relaxed);
    totals.repliesCutOff += repliesCutOff_.load(std::memory_order_relaxed);
    totals.fileOpenFailures += fileOpenFailures_.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < kReplyKinds; ++k) {
        ReplyTimes& times = totals.replyTimes[k];
        for (std::size_t b = 0; b < times.buckets.size(); ++b) times.buckets[b] += replyBuckets_[k][b].load(std::memory_order_relaxed);
        times.sum += std::chrono::nanoseconds(replyNanos_[k].load(std::memory_order_relaxed));
    }
    // Closed first: a connection that opens between the two reads is then counted open, never
    // one that closed without having opened.
    const std::uint64_t closed = closed_.load(std::memory_order_acquire);
    const std::uint64_t opened = opened_.load(std::memory_order_acquire);
    totals.connectionsOpened += opened;
    totals.connectionsOpen += opened >= closed ? opened - closed : 0;
}

std::shared_ptr<LoopTraffic> TrafficCounters::addLoop() {
    auto loop = std::make_shared<LoopTraffic>();
    const std::lock_guard lock(mutex_);
    loops_.push_back(loop);
    return loop;
}

TrafficTotals TrafficCounters::totals() const {
    TrafficTotals totals;
    const std::lock_guard lock(mutex_);
    for (const auto& loop : loops_) loop->addTo(totals);
    return totals;
}

}  // namespace qms
