// The pinned-address record on disk.
#include "pinning/pinned_address.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/paths.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(PinnedAddress, WritesElevenBytesAndReadsThemBack) {
    test::TempDir tmp;
    const std::string state = joinPath({tmp.path(), "new", "state"});
    EXPECT_FALSE(readPinnedAddress(state).has_value());
    ASSERT_TRUE(writePinnedAddress(state, *IPAddress::parse("10.0.0.250")));
    EXPECT_EQ(readWholeFile(joinPath({state, "pinned-address.txt"})).value(), "10.0.0.250\n");
    auto rec = readPinnedAddress(state);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->text(), "10.0.0.250");
}

TEST(PinnedAddress, ReadsOnlyOneStrictAddress) {
    struct Case { std::string_view content; bool found; std::string_view text; } cases[] = {
        {"192.168.1.250\r\n", true, "192.168.1.250"},
        {"  192.168.1.250\t", true, "192.168.1.250"},
        {"fe80::1%eth0\n", true, "fe80::1%eth0"},
        {"", false, ""},
        {"192.168.1.250\n192.168.1.251\n", false, ""},
        {"192.168.001.250\n", false, ""},
        {"pinned=192.168.1.250\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        test::TempDir tmp;
        tmp.write("pinned-address.txt", c.content);
        auto rec = readPinnedAddress(tmp.path());
        EXPECT_EQ(rec.has_value(), c.found);
        EXPECT_EQ(rec ? rec->text() : "", c.text);
        if (rec) {
            EXPECT_TRUE(rec->valid());
        }
    }
}

TEST(PinnedAddress, WriteFailsWhenTheFolderCannotBeMade) {
    test::TempDir tmp;
    const std::string file = tmp.write("file", "x");
    auto result = writePinnedAddress(joinPath({file, "state"}), *IPAddress::parse("10.0.0.1"));
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace qms
