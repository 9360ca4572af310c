// The process figures from /proc and getrlimit.
#include "support/process_stats.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.hpp"

namespace qms {

namespace {

std::optional<std::uint64_t> openDescriptors() {
    std::error_code ec;
    std::uint64_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++count;
    if (ec) return std::nullopt;
    return count;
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
    stats.openFds = openDescriptors();
    stats.maxFds = descriptorLimit();
    return stats;
}

}  // namespace qms
