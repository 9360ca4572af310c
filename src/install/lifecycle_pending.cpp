// The lifecycle actions that this build does not carry yet: each says so through the chooser's
// failure box, and nothing on disk or in the system is touched.
#include "install/lifecycle.hpp"

#include <string>

#include "install/dialogs.hpp"

namespace qms {

namespace {
Error notInThisBuild(std::string_view action) {
    return Error(std::string(action) + " is not in this build yet");
}
}  // namespace

Status doInstall() { return std::unexpected(notInThisBuild("the install action")); }
Status doInstallBoot() { return std::unexpected(notInThisBuild("the boot install")); }
Status doUninstall() { return std::unexpected(notInThisBuild("uninstalling")); }
void removeInstalledCopy() {}
Status doStop() { return std::unexpected(notInThisBuild("stopping the installed server")); }
Status doStart() { return std::unexpected(notInThisBuild("starting the installed server")); }

}  // namespace qms
