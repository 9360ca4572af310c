/*
 * Builds the videos folder's descriptor for a sample account and checks it twice: first as exact
 * text, then by meaning. The second pass splits the text into its entries and tests each one's
 * access bits, so a changed mask has to satisfy the rules as well as the expected string.
 */
#include "install/folder_security.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace qms {
namespace {

// What the videos folder's descriptor asks of Windows, entry by entry: who may do what, and that
// nothing is inherited from C:\Users\Public.
TEST(VideosFolderDescriptor, WhoMayDoWhat) {
    const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string sddl = videosFolderDescriptor(sid);
    // The folder mask is the sum of its rights: 0x1 + 0x2 + 0x8 + 0x20 + 0x80 = 0xab, plus 0x20000
    // and 0x100000.
    EXPECT_EQ(sddl, "O:" + sid + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + sid +
                        ")(A;;0x1200ab;;;IU)(A;OICIIO;0x1301bf;;;IU)");
    // Bit 0x2 has two names because it means adding a file on a folder but writing data on a file.
    constexpr unsigned kDelete = 0x10000, kWriteDac = 0x40000, kWriteOwner = 0x80000, kDeleteChild = 0x40,
                       kAddFile = 0x2, kList = 0x1, kWriteData = 0x2, kRead = 0x1;
    struct Entry { std::string flags, rights, who; };
    std::vector<Entry> entries;
    const std::regex ace(R"(\(A;([A-Z]*);([^;]+);;;([^)]+)\))");
    for (auto it = std::sregex_iterator(sddl.begin(), sddl.end(), ace); it != std::sregex_iterator(); ++it) {
        entries.push_back({(*it)[1], (*it)[2], (*it)[3]});
    }
    // The pattern passes over entries it cannot match, so the count catches one that would
    // otherwise go unchecked.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_NE(sddl.find("D:P("), std::string::npos) << "a protected list: nothing inherited";
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.who + " " + e.flags + " " + e.rights);
        if (e.who != "IU") {
            EXPECT_EQ(e.rights, "FA") << "administrators, the system and the installing account: everything";
            EXPECT_EQ(e.flags, "OICI");
            continue;
        }
        const unsigned mask = static_cast<unsigned>(std::stoul(e.rights, nullptr, 16));
        // Without inheritance flags an entry applies to the folder alone.
        if (e.flags.empty()) {  // the folder itself
            EXPECT_EQ(mask & (kDelete | kWriteDac | kWriteOwner | kDeleteChild), 0u) << "no renaming, removing or re-permitting it";
            EXPECT_EQ(mask & (kList | kAddFile), kList | kAddFile) << "staff list it and add files";
        } else {  // the files inside only
            EXPECT_EQ(e.flags, "OICIIO");
            EXPECT_EQ(mask & (kRead | kWriteData | kDelete), kRead | kWriteData | kDelete) << "staff read, replace and delete files";
            EXPECT_EQ(mask & (kWriteDac | kWriteOwner), 0u);
        }
    }
}

}  // namespace
}  // namespace qms
