#include "http/open_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// A request's view of a file: the open's outcome, the size examined and the bytes read of it.
std::string seen(const Result<OpenedFile>& opened, bool throughTurn) {
    if (!opened) return "refused: " + opened.error().message();
    if (!opened->facts.regular) return "not a plain file";
    std::string bytes(opened->facts.size, '\0');
    auto got = throughTurn ? readServedFile(*opened->file, 0, bytes) : opened->file->readAt(0, bytes);
    if (!got) return "read failed: " + got.error().message();
    bytes.resize(*got);
    return fmt::format("{} bytes: {}", opened->facts.size, bytes);
}

// What a request that shares nothing sees: the plain way the turn's sharing must agree with.
std::string seenAlone(const HeldFolder& held, std::string_view name) {
    auto file = ServedFile::open(held, name);
    if (!file) return "refused: " + file.error().message();
    auto facts = (*file)->facts();
    if (!facts) return "refused: " + facts.error().message();
    return seen(OpenedFile{*file, *facts}, false);
}

// Whatever happens to a small file, a turn goes on with what its first request found (the open,
// the size and the bytes), and the next turn sees the file exactly as a request alone would.
TEST_F(TurnFiles, EveryChangeToAFileIsSeenByTheNextTurn) {
    if (!ServedFile::kShareable) GTEST_SKIP() << "each request opens its own file here: nothing is kept";
    namespace fs = std::filesystem;
    const fs::path clip = fs::path(folder.path()) / "clip.mp4";
    test::TempDir elsewhere;
    const std::string outside = elsewhere.write("secret.mp4", "not in the folder");
    struct Change {
        const char* what;
        std::function<void()> make;
        // What the next turn sees ("refused" for any refusal), where it does not depend on who the
        // tests run as; a request alone must always see the same.
        const char* nextTurn;
    };
    const Change changes[] = {
        {"replaced by a new file renamed over it",
         [&] {
             folder.write("clip.new", "the new version");
             fs::rename(fs::path(folder.path()) / "clip.new", clip);
         },
         "15 bytes: the new version"},
        {"rewritten in place at the same size",
         [&] {
             std::fstream f(clip, std::ios::in | std::ios::out | std::ios::binary);
             f.write("SECOND", 6);
         },
         "6 bytes: SECOND"},
        {"cut short", [&] { fs::resize_file(clip, 2); }, "2 bytes: fi"},
        {"grown", [&] { std::ofstream(clip, std::ios::app | std::ios::binary) << " and more"; }, "15 bytes: first! and more"},
        {"renamed away", [&] { fs::rename(clip, fs::path(folder.path()) / "gone.mp4"); }, "refused"},
        {"removed", [&] { fs::remove(clip); }, "refused"},
        {"made unreadable", [&] { fs::permissions(clip, fs::perms::none); }, nullptr},  // root still reads it
        {"a link to a file outside put in its place",
         [&] {
             fs::remove(clip);
             ASSERT_FALSE(test::makeFileLink(outside, clip.string()));
         },
         "refused"},
        {"a folder put in its place",
         [&] {
             fs::remove(clip);
             fs::create_directory(clip);
         },
         "not a plain file"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        fs::remove(clip);  // what the last change left there: a file, a link or a folder
        folder.write("clip.mp4", "first!");
        TurnFileCache cache([] {});
        const std::string before = seen(open("clip.mp4"), true);
        ASSERT_EQ(before, "6 bytes: first!");
        change.make();
        EXPECT_EQ(seen(open("clip.mp4"), true), before) << "the rest of the turn goes on with what it found";
        cache.clear();
        const std::string next = seen(open("clip.mp4"), true);
        EXPECT_EQ(next, seenAlone(held, "clip.mp4")) << "the next turn sees what a request alone sees";
        if (change.nextTurn == nullptr) continue;
        if (change.nextTurn == std::string_view("refused")) EXPECT_TRUE(next.starts_with("refused: ")) << next;
        else EXPECT_EQ(next, change.nextTurn);
    }
}

// The bytes a turn keeps answer any range of the file as the file itself would, and only small
// files are kept: a large one is read anew by every request.
TEST_F(TurnFiles, KeptBytesAnswerEveryRangeAndLargeFilesAreNotKept) {
    if (!ServedFile::kShareable) GTEST_SKIP() << "each request opens its own file here: nothing is kept";
    folder.write("small.png", "0123456789");
    const std::string large(kTurnKeptBytes + 1, 'a');
    folder.write("large.mp4", large);
    TurnFileCache cache([] {});
    auto small = open("small.png");
    ASSERT_TRUE(small);
    struct Range {
        std::uint64_t offset;
        std::size_t length;
        const char* bytes;
    };
    const Range ranges[] = {{0, 10, "0123456789"}, {3, 4, "3456"}, {8, 5, "89"}, {10, 1, ""}, {99, 1, ""}, {0, 0, ""}};
    for (int pass = 0; pass < 2; ++pass) {  // the first reads the file, the second copies what it kept
        for (const Range& r : ranges) {
            SCOPED_TRACE(fmt::format("pass {} range {}+{}", pass, r.offset, r.length));
            std::string out(r.length, '?');
            auto got = readServedFile(*small->file, r.offset, out);
            ASSERT_TRUE(got);
            EXPECT_EQ(out.substr(0, *got), r.bytes);
        }
    }
    auto big = open("large.mp4");
    ASSERT_TRUE(big);
    std::string out(4, '?');
    ASSERT_EQ(*readServedFile(*big->file, 0, out), 4u);
    EXPECT_EQ(out, "aaaa");
    std::fstream(std::filesystem::path(folder.path()) / "large.mp4", std::ios::in | std::ios::out | std::ios::binary)
        .write("BBBB", 4);
    ASSERT_EQ(*readServedFile(*big->file, 0, out), 4u);
    EXPECT_EQ(out, "BBBB") << "a large file is read from the file every time";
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
