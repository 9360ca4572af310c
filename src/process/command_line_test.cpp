#include "process/command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/settings.hpp"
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

TEST(System32, UnderTheSystemRoot) {
    EXPECT_EQ(system32("C:\\Windows", "cmd.exe"), "C:\\Windows\\System32\\cmd.exe");
    EXPECT_EQ(system32("D:\\WINNT", "WindowsPowerShell\\v1.0\\powershell.exe"),
              "D:\\WINNT\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST(System32, TheRootComesFromTheEnvironmentOnce) {
    {
        test::ScopedEnv root("SystemRoot", "");
        EXPECT_EQ(placesFromEnvironment().systemRoot, "C:\\Windows");
    }
    test::ScopedEnv root("SystemRoot", "D:\\WINNT");
    EXPECT_EQ(placesFromEnvironment().systemRoot, "D:\\WINNT");
}

}  // namespace
}  // namespace qms
