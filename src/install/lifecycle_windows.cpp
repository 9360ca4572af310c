// The lifecycle actions on Windows: the real tools, dialogs, firewall check and clock under the
// portable steps.
#include "install/folder_security.hpp"
#include "install/server_health_get.hpp"
#include "install/lifecycle.hpp"
#include "install/windows_text.hpp"
#include "network/network_windows.hpp"
#include "pinning/elevation.hpp"
#include "process/command_line.hpp"
#include "support/system.hpp"

namespace qms {

Result<LifecycleSystem> platformLifecycleSystem(const NetworkHooks& network, const Places& places, LogFn logf) {
    LifecycleSystem s;
    const std::string root = places.systemRoot;
    s.schtasks = [root](const std::vector<std::string>& arguments) { return schtasks(root, arguments); };
    s.powershell = [root](const std::string& script) {
        return runHidden(system32(root, "WindowsPowerShell\\v1.0\\powershell.exe"),
                         {"-NoProfile", "-NonInteractive", "-Command", script});
    };
    s.killStrays = [root] { killStrays(root); };
    s.copyFile = copyFile;
    s.executablePath = sys::executablePath;
    s.healthStatus = [](std::int64_t port) { return getHealthStatus(port, kHealthRequestTimeout); };
    s.elevateSelf = [](std::string_view executable, std::string_view resultPath, const std::vector<std::string>& arguments,
                       std::string_view token) {
        return elevateSelfWith(executable, resultPath, arguments, token, platformElevatedStart(), systemClock());
    };
    s.startDetached = [root](std::string_view commandLine) { return startDetached(root, commandLine); };
    s.othersCanChange = othersCanChange;
    s.createSecuredFolder = createFolderWithDescriptor;
    // The rule names the installed copy, which the logon task runs; the installer itself is often
    // another file (the download), which no rule of ours lets in.
    s.firewallRulePresent = [network, installed = places.installDest](std::int64_t port) -> Result<bool> {
        if (auto finding = winFirewallCheckFor(port, installed)) return finding->letsIn();
        return network.firewallRulePresent(port);
    };
    s.addressHealth = [network](std::string_view stateDir) { return currentAddressHealth(network, stateDir); };
    s.files = systemFileOperations();
    s.handshake = systemNetSetupHandshake();
    s.dialogs = platformDialogs();
    s.userName = places.userName;
    s.userID = userID(places.userName, places.userDomain);
    s.userSid = currentUserSid().value_or("");
    s.clock = systemClock();
    s.logf = std::move(logf);
    return s;
}

}  // namespace qms
