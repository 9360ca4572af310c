// Elsewhere than Windows there is no Task Scheduler to install into: the server runs in the
// foreground (-console). The actions say so through the chooser's failure box.
#include "install/lifecycle.hpp"

namespace qms {

Result<LifecycleSystem> platformLifecycleSystem(const NetworkHooks&, const Places&, LogFn) {
    return std::unexpected(
        Error("installing and managing the server as a task needs Windows; on this system run it with -console"));
}

}  // namespace qms
