// The process figures from /proc and getrlimit.
#include "support/process_stats.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "support/files.hpp"

namespace qms {

namespace {

// The listing of /proc/self/fd; when it cannot be opened because this process has no descriptor
// left, every one the limit allows is in use: the figure an alert on open descriptors waits for.
std::optional<std::uint64_t> openDescriptors(std::optional<std::uint64_t> limit) {
    std::error_code ec;
    std::uint64_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++count;
    if (ec == std::errc::too_many_files_open) return limit;
    if (ec) return std::nullopt;
    return count;
}

// User and system time without a descriptor, for when /proc/self/stat cannot be opened.
std::optional<double> cpuSecondsOfUsage() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The start time never changes: once read, it is kept for the reads that cannot open /proc.
std::optional<double> keptStartTime(std::optional<double> read) {
    static std::atomic<double> kept{0};
    if (read) kept.store(*read, std::memory_order_relaxed);
    const double known = kept.load(std::memory_order_relaxed);
    return known > 0 ? std::optional<double>(known) : std::nullopt;
}

std::optional<std::uint64_t> descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

ProcessStats readProcessStats() {
    ProcessStats stats;
    auto line = readSmallFile("/proc/self/stat", 4096);
    const auto fields = line ? parseProcStat(*line) : std::nullopt;
    if (fields) {
        auto procStat = readSmallFile("/proc/stat", 1 << 20);
        const long ticks = ::sysconf(_SC_CLK_TCK);
        const long page = ::sysconf(_SC_PAGESIZE);
        stats = linuxProcessStats(*fields, ticks > 0 ? static_cast<std::uint64_t>(ticks) : 0,
                                  page > 0 ? static_cast<std::uint64_t>(page) : 0,
                                  procStat ? parseBootTime(*procStat) : std::nullopt);
    }
    if (!stats.cpuSeconds) stats.cpuSeconds = cpuSecondsOfUsage();
    stats.startTimeSeconds = keptStartTime(stats.startTimeSeconds);
    stats.maxFds = descriptorLimit();
    stats.openFds = openDescriptors(stats.maxFds);
    return stats;
}

}  // namespace qms
