// The words staff read, from the facts.
#include "server/staff_wording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace qms {
namespace {

using namespace std::chrono_literals;

const SystemTime wordingT0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 9h;

TEST(StaffWording, SizesInKilobytesMegabytesAndGigabytes) {
    struct Case { std::int64_t n; std::string_view text; } cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {5LL * 1073741824, "5.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanSize(c.n), c.text) << c.n;
}

TEST(StaffWording, SaysHowLongAgoInWords) {
    for (auto [ago, words] : {std::pair{0s, "just now"}, std::pair{59s, "just now"}, std::pair{60s, "1 minute ago"},
                              std::pair{std::chrono::seconds(2min + 5s), "2 minutes ago"},
                              std::pair{std::chrono::seconds(1h), "1 hour ago"},
                              std::pair{std::chrono::seconds(23h), "23 hours ago"},
                              std::pair{std::chrono::seconds(72h), "3 days ago"}, std::pair{-5s, "just now"}}) {
        EXPECT_EQ(timeAgo(wordingT0, wordingT0 + ago), words);
    }
}

// The warning says how little is left of how much, on which drive, and what to do there.
TEST(StaffWording, TheDiskWarningSaysWhichDriveAndWhatToDo) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    EXPECT_EQ(diskWarning(DriveRoom{Drive::videos, "D:\\Videos", {800u << 20, 100 * GiB}}),
              "only 800.0 MB free on the drive of the videos folder (1% of 100.0 GB); delete videos the TVs no longer "
              "show, or free space on that drive, before a copy fails");
    EXPECT_EQ(diskWarning(DriveRoom{Drive::log, "/var/log/q", {GiB / 2, 200 * GiB}}),
              "only 512.0 MB free on the drive of the log (0% of 200.0 GB); free space on that drive before the "
              "server's log can no longer be written");
    EXPECT_EQ(diskWarning(DriveRoom{Drive::log, "/var/log/q", {100 * GiB, 200 * GiB}}), "") << "not low, nothing said";
}

TEST(StaffWording, ATvsFailuresByKind) {
    ClientActivity tv;
    EXPECT_EQ(failureLine(tv), "none");
    tv.notFound = 2;
    tv.cutOff = 1;
    EXPECT_EQ(failureLine(tv), "2 not found, 1 cut off");
    tv.unsatisfiable = 3;
    EXPECT_EQ(failureLine(tv), "2 not found, 3 bad range, 1 cut off");
}

}  // namespace
}  // namespace qms
