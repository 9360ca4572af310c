// The exit status of each ending, and the ending of what a one-shot action returned.
#include "entry/exit_status.hpp"

#include <gtest/gtest.h>

#include "install/windows_text.hpp"

namespace qms {
namespace {

// The decision itself: every ending's status, and what a one-shot result comes to.
TEST(ExitStatus, EndingsAndResults) {
    EXPECT_EQ(exitStatus(Ending::done), 0);
    EXPECT_EQ(exitStatus(Ending::failed), 1);
    EXPECT_EQ(exitStatus(Ending::badCommandLine), 2);
    EXPECT_EQ(exitStatus(Ending::needsAdministrator), 3);
    const Error admin = adminInstruction("x", {"y"});
    struct Case { const char* name; Status result; NetworkStep network; Ending want; } cases[] = {
        {"done, nothing offered", {}, NetworkStep::notOffered, Ending::done},
        {"done, No to the question", {}, NetworkStep::declined, Ending::done},
        {"done, the network step done", {}, NetworkStep::done, Ending::done},
        {"done, the network step not done", {}, NetworkStep::notDone, Ending::failed},
        {"a failure", std::unexpected(Error("exit status 1")), NetworkStep::notOffered, Ending::failed},
        {"the administrator instruction", std::unexpected(admin), NetworkStep::notOffered, Ending::needsAdministrator},
        {"the administrator instruction inside another error", std::unexpected(Error::wrap("uninstall", admin)),
         NetworkStep::notOffered, Ending::needsAdministrator},
        {"a system error is not the instruction", std::unexpected(Error::fromCode(std::make_error_code(std::errc::permission_denied))),
         NetworkStep::notOffered, Ending::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(endingOf(c.result, c.network), c.want);
    }
}

}  // namespace
}  // namespace qms
