#include "process/command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(System32, FromTheEnvironment) {
    test::ScopedEnv root("SystemRoot", "");
    EXPECT_EQ(system32("cmd.exe"), "C:\\Windows\\System32\\cmd.exe");
    EXPECT_EQ(system32("WindowsPowerShell\\v1.0\\powershell.exe"),
              "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace
}  // namespace qms
