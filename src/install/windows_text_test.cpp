// Quoting, task names, UTF-16, the administrator instruction and tool paths; and the tool runner.
#include "install/windows_text.hpp"

#include <gtest/gtest.h>

#include "install/process.hpp"
#include "install/task_scheduler.hpp"
#include "support/files.hpp"
#include "support/platform.hpp"
#include "test_support.hpp"

namespace qms {
namespace {

TEST(QuoteWindowsArgument, TheConventionCommandLineToArgvWUndoes) {
    struct Case { std::string_view in, out; } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say\"hi", "say\\\"hi"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a\\\"b", "a\\\\\\\"b"},
        {"name=Quorvela Media Server", "\"name=Quorvela Media Server\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(quoteWindowsArgument(c.in), c.out);
    }
    EXPECT_EQ(windowsCommandLine("C:\\Windows\\System32\\taskkill.exe", {"/F", "/FI", "PID ne 42"}),
              "C:\\Windows\\System32\\taskkill.exe /F /FI \"PID ne 42\"");
}

// netsh runs elevated: a netsh.exe that a user dropped beside the program or in the current
// folder must never be the one started.
TEST(FindOnSearchPath, OnlyAbsoluteFoldersThatNoUserCanWrite) {
    const std::vector<std::string> present = {"C:\\Users\\ana\\AppData\\Local\\Quorvela Media Server\\netsh.exe",
                                              "C:\\Downloads\\netsh.exe", "C:\\Windows\\System32\\netsh.exe",
                                              "tools\\netsh.exe"};
    auto exists = [&](const std::string& path) { return std::find(present.begin(), present.end(), path) != present.end(); };
    const std::vector<std::string> passOver = {"c:\\users\\ana\\appdata\\local\\quorvela media server\\", "C:\\Downloads"};
    EXPECT_EQ(findOnSearchPath("netsh.exe",
                               "tools;;C:\\Users\\ana\\AppData\\Local\\Quorvela Media Server;\"C:\\Downloads\";"
                               "C:\\Windows\\System32;C:\\Windows",
                               passOver, exists),
              "C:\\Windows\\System32\\netsh.exe");
    EXPECT_FALSE(findOnSearchPath("netsh.exe", "tools;C:\\Downloads", passOver, exists));
    EXPECT_FALSE(findOnSearchPath("netsh.exe", "", passOver, exists));
}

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

TEST(UserAndTools, FromEnvironment) {
    {
        test::ScopedEnv user("USERNAME", "reception");
        test::ScopedEnv domain("USERDOMAIN", "");
        EXPECT_EQ(currentUserID(), "reception");
        test::ScopedEnv clinic("USERDOMAIN", "CLINIC");
        EXPECT_EQ(currentUserID(), "CLINIC\\reception");
        EXPECT_EQ(currentUserName(), "reception");
    }
    {
        test::ScopedEnv user("USERNAME", "");
        test::ScopedEnv domain("USERDOMAIN", "CLINIC");
        EXPECT_EQ(currentUserID(), "");
    }
    test::ScopedEnv root("SystemRoot", "");
    EXPECT_EQ(system32("cmd.exe"), "C:\\Windows\\System32\\cmd.exe");
    EXPECT_EQ(system32("WindowsPowerShell\\v1.0\\powershell.exe"),
              "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST(TaskAbsent, CannotFindInAnyCase) {
    EXPECT_TRUE(taskAbsent("ERROR: The system cannot find the file specified."));
    EXPECT_TRUE(taskAbsent("CANNOT FIND"));
    EXPECT_FALSE(taskAbsent(""));
    EXPECT_FALSE(taskAbsent("ERROR: Access is denied."));
}

TEST(KillStrays, SparesItsOwnProcess) {
    EXPECT_EQ(killStrayArguments("quorvela-media-server.exe", 4242),
              (std::vector<std::string>{"/F", "/IM", "quorvela-media-server.exe", "/FI", "PID ne 4242"}));
}

TEST(CopyFile, CopiesAndOverwrites) {
    test::TempDir tmp;
    const std::string src = tmp.write("src.exe", "new contents");
    const std::string dst = tmp.write("dst.exe", "old and longer contents");
    ASSERT_TRUE(copyFile(src, dst));
    EXPECT_EQ(readWholeFile(dst).value(), "new contents");
    const std::string empty = tmp.write("empty.exe", "");
    ASSERT_TRUE(copyFile(empty, dst)) << "an empty file copies too";
    EXPECT_EQ(readWholeFile(dst).value(), "");
    auto missing = copyFile(tmp.path() + "/missing", dst);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace qms
