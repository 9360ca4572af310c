// The Windows figures on a real Windows: a handle opened shows in the count, and the private bytes
// are counted. Wine answers both calls with 0, so there the test says so and stops.
#include "support/process_stats.hpp"

#include <gtest/gtest.h>

#include "support/windows.hpp"

namespace qms {
namespace {

bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(ProcessStatsWindows, AnOpenedHandleCountsAndThePrivateBytesAreThere) {
    const ProcessStats before = readProcessStats();
    ASSERT_TRUE(before.openFds);
    ASSERT_TRUE(before.virtualBytes);
    if (underWine() && (*before.openFds == 0 || *before.virtualBytes == 0)) {
        GTEST_SKIP() << "Wine answers GetProcessHandleCount with " << *before.openFds << " and the private bytes with "
                     << *before.virtualBytes;
    }
    EXPECT_GT(*before.virtualBytes, 0u);
    const win::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.get() != nullptr);
    const ProcessStats after = readProcessStats();
    EXPECT_GE(*after.openFds, *before.openFds + 1) << "the event's handle";
}

}  // namespace
}  // namespace qms
