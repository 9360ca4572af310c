// The process figures on a Linux machine that ran out of descriptors: the moment an alert on open
// descriptors is for, so the figures it reads must not be the ones left out.
#include "support/process_stats.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qms {
namespace {

// Lowers this process's soft descriptor limit to the lowest free descriptor, so that no more can
// be opened, and puts it back when it goes, whatever the test found.
class OutOfDescriptors {
public:
    OutOfDescriptors() {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        const int lowestFree = ::dup(0);
        EXPECT_GE(lowestFree, 0);
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        EXPECT_LT(::dup(0), 0) << "no descriptor is left";
    }
    ~OutOfDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    OutOfDescriptors(const OutOfDescriptors&) = delete;
    OutOfDescriptors& operator=(const OutOfDescriptors&) = delete;

private:
    rlimit saved_{};
};

TEST(ProcessStats, OutOfDescriptorsEveryDescriptorIsInUseAndTheCpuTimeIsStillKnown) {
    const ProcessStats before = readProcessStats();
    ASSERT_TRUE(before.startTimeSeconds && before.cpuSeconds);
    ProcessStats out;
    {
        const OutOfDescriptors exhausted;
        out = readProcessStats();
    }
    ASSERT_TRUE(out.maxFds);
    ASSERT_TRUE(out.openFds) << "process_open_fds would vanish just as it reaches process_max_fds";
    EXPECT_EQ(*out.openFds, *out.maxFds);
    ASSERT_TRUE(out.cpuSeconds);
    EXPECT_GE(*out.cpuSeconds, *before.cpuSeconds - 0.02);  // the two sources round differently
    ASSERT_TRUE(out.startTimeSeconds);
    EXPECT_DOUBLE_EQ(*out.startTimeSeconds, *before.startTimeSeconds) << "the start does not move";
}

}  // namespace
}  // namespace qms
