// The lifecycle actions on Windows: the real tools, dialogs and clock under the portable steps.
#include "install/folder_security.hpp"
#include "install/health_check.hpp"
#include "install/lifecycle.hpp"
#include "install/windows_text.hpp"
#include "process/command_line.hpp"
#include "pinning/elevation.hpp"
#include "support/system.hpp"

namespace qms {

LifecycleSystem platformLifecycleSystem() {
    LifecycleSystem s;
    s.schtasks = schtasks;
    s.powershell = [](const std::string& script) {
        return runHidden(system32("WindowsPowerShell\\v1.0\\powershell.exe"),
                         {"-NoProfile", "-NonInteractive", "-Command", script});
    };
    s.killStrays = killStrays;
    s.copyFile = copyFile;
    s.executablePath = sys::executablePath;
    s.healthStatus = [](std::int64_t port) { return getHealthStatus(port, kHealthRequestTimeout); };
    s.elevateSelf = elevateSelf;
    s.startDetached = startDetached;
    s.othersCanChange = othersCanChange;
    s.clock = systemClock();
    s.logf = processLogger().fn();
    return s;
}

Status doInstall() { return doInstallWith(platformLifecycleSystem()); }
Status doInstallBoot() { return doInstallBootWith(platformLifecycleSystem()); }
Status doUninstall() { return doUninstallWith(platformLifecycleSystem()); }
void removeInstalledCopy() { removeInstalledCopyWith(platformLifecycleSystem()); }
Status doStop() { return doStopWith(platformLifecycleSystem()); }
Status doStart() { return doStartWith(platformLifecycleSystem()); }

}  // namespace qms
