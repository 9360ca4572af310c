// The videos folder made with its own security descriptor, by the real calls: the descriptor is
// accepted and the folder made, once.
#include "install/folder_security.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/handshake_folder.hpp"
#include "support/paths.hpp"
#include "support/windows.hpp"
#include "test_support.hpp"


namespace qms {
namespace {

TEST(FolderSecurityOnWindows, TheVideosFolderIsMadeWithItsOwnDescriptor) {
    test::TempDir root;
    const std::string path = joinPath({root.path(), "Quorvela Videos"});
    auto sid = currentUserSid();
    ASSERT_TRUE(sid) << sid.error().message();
    EXPECT_TRUE(sid->starts_with("S-1-5-")) << *sid;
    ASSERT_TRUE(createFolderWithDescriptor(path, videosFolderDescriptor(*sid)));
    EXPECT_TRUE(std::filesystem::is_directory(toPath(path)));
    EXPECT_FALSE(createFolderWithDescriptor(path, videosFolderDescriptor(*sid))) << "never over a folder already there";

    // The handshake folder's descriptor is accepted too (OWNER RIGHTS and CREATOR OWNER included).
    const std::string handshake = joinPath({root.path(), "Quorvela Media Server"});
    ASSERT_TRUE(createFolderWithDescriptor(handshake, handshakeFolderDescriptor()));
    EXPECT_TRUE(std::filesystem::is_directory(toPath(handshake)));

    // What Windows then keeps is not checked here: Wine hands back a default descriptor for every
    // folder, whatever it was created with. videosFolderDescriptor's own test says what is asked.
}

}  // namespace
}  // namespace qms
