// Whole-file writes in a folder other accounts can write too: nothing they leave there blocks a
// write or is written through, and a failed write leaves nothing behind.
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/paths.hpp"
#include "support/random_token.hpp"
#include "support/system.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(toPath(folder))) names.push_back(fromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileAtomically, PlantedNamesDoNotBlockItAndFailuresLeaveNothing) {
    test::TempDir dir;
    const std::string target = joinPath({dir.path(), "net-setup.request"});
    // What used to be the fixed temporary name, taken by a folder and by a link to elsewhere.
    ASSERT_TRUE(sys::makeDirs(target + ".tmp"));
    ASSERT_TRUE(writeFileAtomically(target, "first\n"));
    ASSERT_TRUE(writeFileAtomically(target, "second\n"));
    EXPECT_EQ(readWholeFile(target).value_or(""), "second\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"net-setup.request", "net-setup.request.tmp"}));

    // The rename fails (a folder holds the name): the temporary file goes too.
    const std::string blocked = joinPath({dir.path(), "blocked"});
    ASSERT_TRUE(sys::makeDirs(joinPath({blocked, "inside"})));
    EXPECT_FALSE(writeFileAtomically(blocked, "x"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"blocked", "net-setup.request", "net-setup.request.tmp"}));
}

TEST(WriteNewFile, RefusesAnythingAlreadyThere) {
    test::TempDir dir;
    const std::string path = joinPath({dir.path(), "x"});
    ASSERT_TRUE(sys::writeNewFile(path, "one"));
    EXPECT_FALSE(sys::writeNewFile(path, "two"));
    EXPECT_EQ(readWholeFile(path).value_or(""), "one");
    ASSERT_TRUE(sys::makeDirs(joinPath({dir.path(), "folder"})));
    EXPECT_FALSE(sys::writeNewFile(joinPath({dir.path(), "folder"}), "two"));
}

TEST(ReadSmallFile, ReadsUpToTheLimitAndNoFurther) {
    test::TempDir dir;
    const std::string path = dir.write("f", std::string(100, 'a'));
    EXPECT_EQ(readSmallFile(path, 100).value_or(""), std::string(100, 'a'));
    auto over = readSmallFile(path, 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code(), std::errc::file_too_large);
    EXPECT_FALSE(readSmallFile(joinPath({dir.path(), "missing"}), 10));
}

TEST(RandomToken, HexOfTheLengthAskedAndNeverTheSame) {
    const std::string a = randomToken(16), b = randomToken(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_EQ(randomToken(3).size(), 6u);
}

}  // namespace
}  // namespace qms
