// The exit status each ending gives.
#include "entry/exit_status.hpp"

#include "install/windows_text.hpp"

namespace qms {

int exitStatus(Ending ending) {
    switch (ending) {
        case Ending::done: return 0;
        case Ending::failed: return 1;
        case Ending::badCommandLine: return 2;
        case Ending::needsAdministrator: return 3;
    }
    return 1;
}

Ending endingOf(const Status& result, NetworkStep network) {
    if (!result) return isAdminInstruction(result.error()) ? Ending::needsAdministrator : Ending::failed;
    return network == NetworkStep::notDone ? Ending::failed : Ending::done;
}

Ending endingOf(const Result<NetworkStep>& result) {
    if (!result) return endingOf(Status(std::unexpected(result.error())));
    return endingOf(Status(), *result);
}

}  // namespace qms
