// The tool runner on POSIX: trimmed combined output and "exit status N".
#include "process/process.hpp"

#include <gtest/gtest.h>

namespace qms {
namespace {

TEST(RunHidden, TrimsOutputAndReportsTheExitStatus) {
    ToolRun ok = runHidden("/bin/sh", {"-c", "printf '  \\n word \\r\\n'"});
    EXPECT_TRUE(ok.status);
    EXPECT_EQ(ok.output, "word");
    ToolRun failed = runHidden("/bin/sh", {"-c", "echo word; echo err >&2; exit 1"});
    ASSERT_FALSE(failed.status);
    EXPECT_EQ(failed.status.error().message(), "exit status 1");
    EXPECT_EQ(failed.output, "word\nerr");
    ToolRun missing = runHidden("/no/such/tool", {});
    ASSERT_FALSE(missing.status);
    EXPECT_EQ(missing.status.error().message(), "start /no/such/tool: no such file or directory");
}

}  // namespace
}  // namespace qms
