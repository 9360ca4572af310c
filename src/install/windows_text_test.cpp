// Task names, UTF-16, the administrator instruction and the user.
#include "install/windows_text.hpp"

#include <gtest/gtest.h>

#include "install/task_scheduler.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"
#include "support/settings.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(TaskNames, SanitizedUserNames) {
    struct Case { std::string_view in, out; } cases[] = {
        {"   ", "user"}, {"", "user"}, {"a/b:c", "a-b-c"}, {"tab\there", "tab-here"},
        {"Dr. Müller", "Dr. Müller"}, {" x*?\"<>|\\ ", "x-------"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sanitizeTaskName(c.in), c.out);
    }
    EXPECT_EQ(userMediaServerTaskName("reception"), "Quorvela Media Server - reception");
}

TEST(Utf16LE, ByteOrderMarkAndUnits) {
    EXPECT_EQ(utf16LE(""), std::string("\xFF\xFE", 2));
    EXPECT_EQ(utf16LE("A"), std::string("\xFF\xFE" "A\0", 4));
    EXPECT_EQ(utf16LE("\xC3\xA9"), std::string("\xFF\xFE\xE9\x00", 4));
    EXPECT_EQ(utf16LE("\xF0\x9F\x98\x80"), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
    EXPECT_EQ(utf16LE("\xFF"), std::string("\xFF\xFE\xFD\xFF", 4));
}

TEST(AdminInstruction, ListsEachCommandOnItsOwnLine) {
    EXPECT_EQ(adminInstruction("The boot task needs an administrator.", {"cmd one", "cmd two"}).message(),
              "The boot task needs an administrator.\n\nOpen the Start menu, type PowerShell, right-click Windows "
              "PowerShell and choose Run as administrator. Then run:\n\n    cmd one\n    cmd two\n\nAfter that, run "
              "this file again");
}

TEST(UserAndTools, TheUserFromTheEnvironmentOnce) {
    EXPECT_EQ(userID("reception", ""), "reception");
    EXPECT_EQ(userID("reception", "CLINIC"), "CLINIC\\reception");
    EXPECT_EQ(userID("", "CLINIC"), "");
    test::ScopedEnv user("USERNAME", "reception");
    test::ScopedEnv domain("USERDOMAIN", "CLINIC");
    const Places places = placesFromEnvironment();
    EXPECT_EQ(places.userName, "reception");
    EXPECT_EQ(places.userDomain, "CLINIC");
}

TEST(TaskAbsent, CannotFindInAnyCase) {
    EXPECT_TRUE(taskAbsent("ERROR: The system cannot find the file specified."));
    EXPECT_TRUE(taskAbsent("CANNOT FIND"));
    EXPECT_FALSE(taskAbsent(""));
    EXPECT_FALSE(taskAbsent("ERROR: Access is denied."));
}

}  // namespace
}  // namespace qms
