#include "http/open_files.hpp"

#include <gtest/gtest.h>

#include "support/format.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

struct TurnFiles : ::testing::Test {
    test::TempDir folder;
    HeldFolder held = *HeldFolder::open(folder.path());
    int clearsAskedFor = 0;

    Result<OpenedFile> open(std::string_view name) { return openServedFile(held, name); }
};

TEST_F(TurnFiles, ATurnSharesOneOpenAndTheNextTurnSeesTheFileAnew) {
    folder.write("poster.png", "abc");
    TurnFileCache cache([&] { ++clearsAskedFor; });
    auto first = open("poster.png");
    auto second = open("poster.png");
    ASSERT_TRUE(first && second);
    if (!ServedFile::kShareable) {
        EXPECT_NE(first->file, second->file) << "each request streams from a handle of its own";
        return;
    }
    EXPECT_EQ(first->file, second->file);
    EXPECT_EQ(clearsAskedFor, 1) << "one clear per turn";

    folder.write("poster.png", "abcdef");  // staff replace the poster
    EXPECT_EQ(open("poster.png")->facts.size, 3u) << "the turn keeps what it opened";
    cache.clear();
    auto next = open("poster.png");
    ASSERT_TRUE(next);
    EXPECT_NE(next->file, first->file);
    EXPECT_EQ(next->facts.size, 6u);
    EXPECT_EQ(clearsAskedFor, 2);
}

TEST_F(TurnFiles, FailuresAreNotKeptAndNamesAndFoldersStayApart) {
    test::TempDir other;
    other.write("clip.mp4", "other folder");
    TurnFileCache cache([&] { ++clearsAskedFor; });
    EXPECT_FALSE(open("clip.mp4"));
    folder.write("clip.mp4", "now here");
    auto clip = open("clip.mp4");
    ASSERT_TRUE(clip) << "a failed open is tried again";
    EXPECT_EQ(clip->facts.size, 8u);
    EXPECT_EQ(openServedFile(*HeldFolder::open(other.path()), "clip.mp4")->facts.size, 12u);
    // More files than a turn keeps: each still opens as itself.
    for (int i = 0; i < 40; ++i) folder.write(fmt::format("f{}.png", i), std::string(i, 'x'));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            auto f = open(fmt::format("f{}.png", i));
            ASSERT_TRUE(f);
            EXPECT_EQ(f->facts.size, static_cast<std::uint64_t>(i));
        }
    }
}

TEST_F(TurnFiles, WithoutACacheEveryOpenIsItsOwn) {
    folder.write("poster.png", "abc");
    { TurnFileCache gone([] {}); }
    auto first = open("poster.png");
    auto second = open("poster.png");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->file, second->file);
}

}  // namespace
}  // namespace qms
