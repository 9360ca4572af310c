// Turning the systems' process numbers into the standard figures.
#include "support/process_stats.hpp"

#include <array>

#include "support/text.hpp"

namespace qms {

std::optional<ProcStatFields> parseProcStat(std::string_view line) {
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After the name, field 3 (the state) onwards, one blank between each.
    std::string_view rest = line.substr(close + 1);
    constexpr std::size_t kLastNeeded = 24;  // rss
    std::array<std::string_view, kLastNeeded + 1> field{};
    std::size_t n = 3;
    while (n <= kLastNeeded) {
        rest = trimSpace(rest);
        if (rest.empty()) return std::nullopt;
        const std::size_t end = std::min(rest.find(' '), rest.size());
        field[n++] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    auto number = [&](std::size_t i) { return parseDecimal(field[i]); };
    const auto utime = number(14), stime = number(15), start = number(22), vsize = number(23), rss = number(24);
    if (!utime || !stime || !start || !vsize || !rss) return std::nullopt;
    return ProcStatFields{*utime, *stime, *start, *vsize, *rss};
}

std::optional<std::uint64_t> parseBootTime(std::string_view procStat) {
    for (std::string_view rest = procStat; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.starts_with("btime ")) return parseDecimal(trimSpace(line.substr(6)));
    }
    return std::nullopt;
}

ProcessStats linuxProcessStats(const ProcStatFields& fields, std::uint64_t ticksPerSecond, std::uint64_t pageSize,
                               std::optional<std::uint64_t> bootTime) {
    ProcessStats stats;
    if (ticksPerSecond > 0) {
        const auto ticks = static_cast<double>(ticksPerSecond);
        stats.cpuSeconds = static_cast<double>(fields.userTicks + fields.systemTicks) / ticks;
        if (bootTime) stats.startTimeSeconds = static_cast<double>(*bootTime) + static_cast<double>(fields.startTicks) / ticks;
    }
    stats.virtualBytes = fields.virtualBytes;
    stats.residentBytes = fields.residentPages * pageSize;
    return stats;
}

ProcessStats windowsProcessStats(const WindowsProcessFacts& facts) {
    // 100 ns units; the FILETIME epoch is 1601-01-01, 11,644,473,600 s before the Unix one.
    constexpr double kUnitsPerSecond = 1e7;
    constexpr std::uint64_t kEpochGapUnits = 116'444'736'000'000'000ULL;
    ProcessStats stats;
    if (facts.kernelTime && facts.userTime) {
        stats.cpuSeconds = static_cast<double>(*facts.kernelTime + *facts.userTime) / kUnitsPerSecond;
    }
    if (facts.creationTime && *facts.creationTime >= kEpochGapUnits) {
        stats.startTimeSeconds = static_cast<double>(*facts.creationTime - kEpochGapUnits) / kUnitsPerSecond;
    }
    stats.residentBytes = facts.workingSetBytes;
    stats.virtualBytes = facts.privateBytes;
    stats.openFds = facts.handles;
    return stats;
}

}  // namespace qms
