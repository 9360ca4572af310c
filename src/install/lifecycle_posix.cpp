// Elsewhere than Windows there is no Task Scheduler to install into: the server runs in the
// foreground (-console). The actions say so through the chooser's failure box.
#include "install/lifecycle.hpp"

namespace qms {

namespace {
Error windowsOnly() {
    return Error("installing and managing the server as a task needs Windows; on this system run it with -console");
}
}  // namespace

Status doInstall() { return std::unexpected(windowsOnly()); }
Status doInstallBoot() { return std::unexpected(windowsOnly()); }
Status doUninstall() { return std::unexpected(windowsOnly()); }
void removeInstalledCopy() {}
Status doStop() { return std::unexpected(windowsOnly()); }
Status doStart() { return std::unexpected(windowsOnly()); }

}  // namespace qms
