// The process figures from GetProcessTimes, K32GetProcessMemoryInfo and GetProcessHandleCount.
#include "support/process_stats.hpp"

#include "support/windows.hpp"

#include <psapi.h>

namespace qms {

namespace {

std::uint64_t units(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

ProcessStats readProcessStats() {
    const HANDLE self = ::GetCurrentProcess();  // a pseudo-handle with every access right
    WindowsProcessFacts facts;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (::GetProcessTimes(self, &created, &exited, &kernel, &user)) {
        facts.creationTime = units(created);
        facts.kernelTime = units(kernel);
        facts.userTime = units(user);
    }
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (::K32GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
        facts.workingSetBytes = memory.WorkingSetSize;
        facts.privateBytes = memory.PrivateUsage;
    }
    DWORD handles = 0;
    if (::GetProcessHandleCount(self, &handles)) facts.handles = handles;
    return windowsProcessStats(facts);
}

}  // namespace qms
