#include "http/reply_memory_budget.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qms {
namespace {

constexpr std::size_t KiB = 1024;

TEST(ReplyMemoryBudget, ALoneDownloadReadsLargeChunksAndAShortOneItsOwnSize) {
    ReplyMemoryBudget budget(1024 * KiB, 16 * KiB, 256 * KiB);
    ChunkBuffer big(budget), small(budget);
    EXPECT_EQ(big.prepare(64ull << 20).size(), 256 * KiB);
    EXPECT_EQ(small.prepare(4000).size(), 4000u);
    // The last, shorter piece of a transfer reads into the buffer it has.
    EXPECT_EQ(big.prepare(1000).size(), 1000u);
    EXPECT_EQ(big.size(), 256 * KiB);
    EXPECT_EQ(budget.held(), 256 * KiB + 4000);
}

TEST(ReplyMemoryBudget, PausedDownloadsHoldNoMoreThanTheBudgetPlusTheMinimumEach) {
    ReplyMemoryBudget budget(1024 * KiB, 16 * KiB, 256 * KiB);
    std::vector<std::unique_ptr<ChunkBuffer>> paused;
    for (int i = 0; i < 1000; ++i) {
        paused.push_back(std::make_unique<ChunkBuffer>(budget));
        (void)paused.back()->prepare(64ull << 20);  // each stops in its first write
    }
    EXPECT_EQ(paused.front()->size(), 256 * KiB);
    EXPECT_EQ(paused.back()->size(), 16 * KiB);
    EXPECT_LE(budget.held(), 1024 * KiB + 1000 * 16 * KiB);

    // One of the first resumes: with the budget spent by the others, it shrinks to the minimum.
    EXPECT_EQ(paused.front()->prepare(64ull << 20).size(), 16 * KiB);
    // Once the others are gone, the budget is whole again and every byte was given back.
    paused.erase(paused.begin() + 1, paused.end());
    EXPECT_EQ(paused.front()->prepare(64ull << 20).size(), 256 * KiB);
    paused.clear();
    EXPECT_EQ(budget.held(), 0u);
}

// Pages nobody reads hold the budget with their bodies: a new one gets no room once it is spent,
// while a download still gets its minimum, and the one body always fits, however large.
TEST(ReplyMemoryBudget, WholeBodiesShareTheBudgetWithDownloads) {
    auto budget = std::make_shared<ReplyMemoryBudget>(1024 * KiB, 16 * KiB, 256 * KiB);
    auto huge = heldBody(budget, std::string(4096 * KiB, 'x'));
    ASSERT_TRUE(huge) << "alone, a body larger than the budget is held";
    EXPECT_FALSE(heldBody(budget, "small")) << "beside it, nothing more";
    ChunkBuffer download(*budget);
    EXPECT_EQ(download.prepare(64ull << 20).size(), 16 * KiB) << "a download makes do with the minimum";
    huge.reset();
    EXPECT_EQ(budget->held(), 16 * KiB);

    std::vector<std::shared_ptr<const std::string>> pages;
    while (auto page = heldBody(budget, std::string(300 * KiB, 'p'))) {
        auto shared = page;  // every reply made from a page holds the same bytes, counted once
        pages.push_back(std::move(page));
        ASSERT_LE(pages.size(), 4u);
    }
    EXPECT_EQ(pages.size(), 3u);
    EXPECT_EQ(budget->held(), 16 * KiB + 3 * 300 * KiB);
    pages.pop_back();
    EXPECT_TRUE(heldBody(budget, std::string(300 * KiB, 'p'))) << "room again once a reader has gone";
    pages.clear();
    EXPECT_EQ(budget->held(), 16 * KiB) << "every page's bytes given back";
}

// Pages nobody reads give up their room to a new one: only readers that have taken nothing for
// the grace are asked, each once, and the new page is held once the last reader of the old is gone.
TEST(ReplyMemoryBudget, UnreadPagesGiveUpTheirRoomToANewOne) {
    auto offset = std::make_shared<std::atomic<int>>(0);
    auto budget = std::make_shared<ReplyMemoryBudget>(1024 * KiB, 16 * KiB, 256 * KiB, [start = SteadyClock::now(), offset] {
        return start + std::chrono::seconds(offset->load());
    });
    auto old = heldBody(budget, std::string(700 * KiB, 'o'));
    ASSERT_TRUE(old);
    std::vector<std::string> asked;
    auto unread = std::make_unique<ReplyMemoryBudget::PendingRead>(*budget, [&] { asked.push_back("unread"); });
    *offset = 4;
    ReplyMemoryBudget::PendingRead reading(*budget, [&] { asked.push_back("reading"); });
    *offset = 5;
    EXPECT_EQ(budget->reclaimUnread(kUnreadBodyGrace), 1u);
    EXPECT_EQ(budget->reclaimUnread(kUnreadBodyGrace), 1u) << "still waiting, but not asked again";
    EXPECT_EQ(asked, (std::vector<std::string>{"unread"}));

    // The old page's reader lets go while a new page waits for the room.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unread.reset();
        old.reset();
    });
    auto fresh = heldBody(budget, std::string(700 * KiB, 'n'));
    reader.join();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(budget->held(), 700 * KiB);
}

TEST(ReplyMemoryBudget, ANewPageWithNoUnreadOneToTakeFromIsRefusedAtOnce) {
    auto budget = std::make_shared<ReplyMemoryBudget>(1024 * KiB, 16 * KiB, 256 * KiB);
    auto first = heldBody(budget, std::string(700 * KiB, 'a'));
    ReplyMemoryBudget::PendingRead reading(*budget, [] { ADD_FAILURE() << "a reader within the grace is left alone"; });
    EXPECT_FALSE(heldBody(budget, std::string(700 * KiB, 'b')));
}

}  // namespace
}  // namespace qms
