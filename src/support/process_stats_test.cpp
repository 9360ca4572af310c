// The process figures: the systems' numbers turned into the standard ones, and this very process
// read on the build it runs on.
#include "support/process_stats.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/platform.hpp"

namespace qms {
namespace {

TEST(ProcessStats, ProcStatLines) {
    // Fields 3 to 24 after the name: utime 14 = 250, stime 15 = 50, starttime 22 = 12345,
    // vsize 23 = 1000000, rss 24 = 300.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 250 50 0 0 20 0 4 0 12345 1000000 300 18446744073709551615 1";
    struct Case {
        std::string line;
        std::optional<ProcStatFields> fields;
    } cases[] = {
        {"42 (quorvela-media)" + tail, ProcStatFields{250, 50, 12345, 1000000, 300}},
        // A name may hold blanks and parentheses: the fields start after the last ")".
        {"42 (a) b (c))" + tail, ProcStatFields{250, 50, 12345, 1000000, 300}},
        {"42 (x) S 1 2 3", std::nullopt},
        {"42 (x)" + std::string(" S 1 2 3 4 5 6 7 8 9 10 -1 50 0 0 20 0 4 0 12345 1000000 300"), std::nullopt},
        {"no name at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto got = parseProcStat(c.line);
        ASSERT_EQ(got.has_value(), c.fields.has_value());
        if (!got) continue;
        EXPECT_EQ(got->userTicks, c.fields->userTicks);
        EXPECT_EQ(got->systemTicks, c.fields->systemTicks);
        EXPECT_EQ(got->startTicks, c.fields->startTicks);
        EXPECT_EQ(got->virtualBytes, c.fields->virtualBytes);
        EXPECT_EQ(got->residentPages, c.fields->residentPages);
    }
    EXPECT_EQ(parseBootTime("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1'700'000'000u);
    EXPECT_EQ(parseBootTime("cpu  1 2 3\n"), std::nullopt);
}

TEST(ProcessStats, LinuxAndWindowsNumbersAsTheStandardFigures) {
    const ProcessStats fromProc = linuxProcessStats({250, 50, 12345, 1000000, 300}, 100, 4096, 1'700'000'000);
    EXPECT_DOUBLE_EQ(*fromProc.cpuSeconds, 3.0);
    EXPECT_DOUBLE_EQ(*fromProc.startTimeSeconds, 1'700'000'123.45);
    EXPECT_EQ(fromProc.residentBytes, 300u * 4096);
    EXPECT_EQ(fromProc.virtualBytes, 1000000u);
    EXPECT_FALSE(linuxProcessStats({}, 100, 4096, std::nullopt).startTimeSeconds) << "no boot time, no start time";

    // 2023-11-14 22:13:20 UTC as a FILETIME: 100 ns units since 1601.
    const std::uint64_t created = (1'700'000'000ULL + 11'644'473'600ULL) * 10'000'000ULL + 5'000'000ULL;
    const ProcessStats windows = windowsProcessStats(
        {.creationTime = created, .kernelTime = 15'000'000, .userTime = 5'000'000, .workingSetBytes = 7u << 20,
         .privateBytes = 9u << 20, .handles = 321});
    EXPECT_DOUBLE_EQ(*windows.startTimeSeconds, 1'700'000'000.5);
    EXPECT_DOUBLE_EQ(*windows.cpuSeconds, 2.0);
    EXPECT_EQ(windows.residentBytes, 7u << 20);
    EXPECT_EQ(windows.virtualBytes, 9u << 20);
    EXPECT_EQ(windows.openFds, 321u);
    EXPECT_FALSE(windows.maxFds) << "Windows sets no limit per process";
    const ProcessStats failed = windowsProcessStats({.creationTime = 5});
    EXPECT_FALSE(failed.startTimeSeconds) << "before 1970 is no start time";
    EXPECT_FALSE(failed.cpuSeconds);
    EXPECT_FALSE(failed.openFds);
}

TEST(ProcessStats, ThisProcessOnThisBuild) {
    const ProcessStats self = readProcessStats();
    const double now = static_cast<double>(std::time(nullptr));
    ASSERT_TRUE(self.cpuSeconds);
    EXPECT_GE(*self.cpuSeconds, 0.0);
    EXPECT_LT(*self.cpuSeconds, 24.0 * 3600);
    ASSERT_TRUE(self.residentBytes);
    EXPECT_GT(*self.residentBytes, 1u << 20) << "a test process holds at least a megabyte";
    ASSERT_TRUE(self.virtualBytes);
    ASSERT_TRUE(self.openFds);
    // Wine 8 answers both Windows calls with 0 (no private bytes, no handle count): the numbers
    // themselves are checked on Linux here, and on Windows by ProcessStatsWindows where it is not Wine.
    if (!kIsWindows) {
        EXPECT_GT(*self.virtualBytes, 0u);
        EXPECT_GE(*self.openFds, 3u) << "the standard streams at least";
    }
    ASSERT_TRUE(self.startTimeSeconds);
    EXPECT_LE(*self.startTimeSeconds, now + 2);
    EXPECT_GT(*self.startTimeSeconds, now - 24.0 * 3600) << "this test started today";
    EXPECT_EQ(self.maxFds.has_value(), !kIsWindows);
    if (self.maxFds) {
        EXPECT_GE(*self.maxFds, *self.openFds);
    }
}

}  // namespace
}  // namespace qms
