// The process's exit status after each action, which is all a script or a software-deployment tool
// sees of the outcome: the message boxes are for the person at the desk.
#pragma once

#include "install/network_step.hpp"
#include "support/error.hpp"

namespace qms {

// How an action ended.
enum class Ending {
    done,                // it did what was asked; a question answered No is still this
    failed,              // it did not (and the server that cannot start, or whose listener fails)
    badCommandLine,      // a malformed command line, or no folder to serve
    needsAdministrator,  // the administrator instruction (the commands to run) was shown
};

// 0 done, 1 failed, 2 bad command line, 3 needs an administrator.
[[nodiscard]] int exitStatus(Ending ending);

// A one-shot action's ending from what it returned: the administrator instruction, any other error,
// or success; a network step that was asked for (Yes) and did not finish makes a success a failure.
[[nodiscard]] Ending endingOf(const Status& result, NetworkStep network = NetworkStep::notOffered);
[[nodiscard]] Ending endingOf(const Result<NetworkStep>& result);

}  // namespace qms
