// The standard process figures a Prometheus server expects of every target (CPU seconds, memory,
// open descriptors or handles, start time), read from the system on demand. The platform files
// only copy the system's numbers out; the conversions are here, tested on made-up numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qms {

// What could be read; a figure the system would not give is left out.
struct ProcessStats {
    std::optional<double> cpuSeconds;  // user and system time together
    std::optional<std::uint64_t> residentBytes;
    std::optional<std::uint64_t> virtualBytes;
    std::optional<std::uint64_t> openFds;  // descriptors on Linux, handles on Windows
    std::optional<std::uint64_t> maxFds;   // the soft limit on descriptors; Linux only
    std::optional<double> startTimeSeconds;  // since the Unix epoch
};

// This process's figures now. Safe from any thread; costs a few system calls (on Linux, a read
// of /proc/self/stat and a listing of /proc/self/fd). Out of descriptors on Linux, the open ones
// are the limit, the CPU time comes from getrusage and the start time is the one read before;
// only the memory figures are then left out.
[[nodiscard]] ProcessStats readProcessStats();

// The fields of /proc/<pid>/stat that the figures need, as the kernel writes them.
struct ProcStatFields {
    std::uint64_t userTicks = 0;    // utime, field 14
    std::uint64_t systemTicks = 0;  // stime, field 15
    std::uint64_t startTicks = 0;   // starttime, field 22: clock ticks after boot
    std::uint64_t virtualBytes = 0;  // vsize, field 23
    std::uint64_t residentPages = 0;  // rss, field 24
};
// Reads the line of /proc/<pid>/stat: the command name in parentheses may hold blanks and
// parentheses itself, so the fields are counted from its last ")". None when the line is short or
// a field is not a number.
[[nodiscard]] std::optional<ProcStatFields> parseProcStat(std::string_view line);
// The "btime" line of /proc/stat: when the system booted, in seconds since the Unix epoch.
[[nodiscard]] std::optional<std::uint64_t> parseBootTime(std::string_view procStat);

// The figures from /proc's fields with the clock ticks per second and the page size.
[[nodiscard]] ProcessStats linuxProcessStats(const ProcStatFields& fields, std::uint64_t ticksPerSecond,
                                             std::uint64_t pageSize, std::optional<std::uint64_t> bootTime);

// What Windows gives: GetProcessTimes' FILETIMEs as 64-bit counts of 100 ns (the creation time
// since 1601-01-01 UTC, the kernel and user times as durations), K32GetProcessMemoryInfo's working
// set and private bytes, and GetProcessHandleCount's count.
struct WindowsProcessFacts {
    std::optional<std::uint64_t> creationTime, kernelTime, userTime;
    std::optional<std::uint64_t> workingSetBytes, privateBytes;
    std::optional<std::uint64_t> handles;
};
// The figures as Prometheus's own Windows collector gives them: resident is the working set,
// virtual the private bytes, open descriptors the handle count; no limit (Windows sets none per
// process).
[[nodiscard]] ProcessStats windowsProcessStats(const WindowsProcessFacts& facts);

}  // namespace qms
