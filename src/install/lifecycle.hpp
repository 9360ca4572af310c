// The one-shot lifecycle actions that the action chooser runs: install, boot install, uninstall,
// stop and start. (The elevated network setup is pinning/net_setup.hpp.) Their decisions are
// portable; they take the resolved settings and run over `LifecycleSystem`, everything they do to
// the machine and every word they say to staff. The Windows build binds the real tools, tests
// bind scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/dialogs.hpp"
#include "install/network_step.hpp"
#include "install/task_scheduler.hpp"
#include "network/hooks.hpp"
#include "pinning/address_health.hpp"
#include "pinning/handshake_files.hpp"
#include "process/process.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/logger.hpp"
#include "support/settings.hpp"

namespace qms {

inline constexpr std::chrono::seconds kHealthWait{25};
inline constexpr std::chrono::milliseconds kHealthPause{500};
inline constexpr std::chrono::seconds kHealthRequestTimeout{3};
inline constexpr int kCopyAttempts = 10;
inline constexpr std::chrono::milliseconds kCopyPause{500};

struct LifecycleSystem {
    SchtasksRunner schtasks;
    // powershell.exe -NoProfile -NonInteractive -Command <script>, hidden.
    std::function<ToolRun(const std::string& script)> powershell;
    std::function<void()> killStrays;
    std::function<Status(std::string_view source, std::string_view destination)> copyFile;
    std::function<std::string()> executablePath;  // "" when it cannot be determined
    // One GET of /health on the loopback address: its status code, or why there was none.
    std::function<Result<unsigned>(std::int64_t port)> healthStatus;
    std::function<Status(std::string_view executable, std::string_view resultPath, const std::vector<std::string>& arguments,
                         std::string_view token)>
        elevateSelf;
    std::function<Status(std::string_view commandLine)> startDetached;
    // Whether accounts other than the administrators can change the file or folder.
    std::function<Result<bool>(std::string_view path)> othersCanChange;
    // Creates a folder (its parent exists) with a security descriptor given in SDDL.
    std::function<Status(std::string_view path, std::string_view sddl)> createSecuredFolder;
    // Whether the firewall lets the port in; an error when that cannot be checked.
    std::function<Result<bool>(std::int64_t port)> firewallRulePresent;
    // The health of the address pinned in a state folder (currentAddressHealth).
    std::function<AddressHealth(std::string_view stateDir)> addressHealth;
    FileOperations files;
    // The pinned record and the files exchanged with the elevated network setup.
    NetSetupHandshake handshake;
    Dialogs dialogs;
    // The signed-in account: %USERNAME%, and DOMAIN\user as the task scheduler names it.
    std::string userName;
    std::string userID;
    std::string userSid;  // "S-1-5-21-..."; empty when it cannot be read
    Clock clock;
    LogFn logf;
};

// The real operations, checking the firewall through `network` and logging to `logf`. Builds other
// than Windows refuse: there is nothing to install there, and the server runs in the foreground
// (-console).
[[nodiscard]] Result<LifecycleSystem> platformLifecycleSystem(const NetworkHooks& network, const Places& places, LogFn logf);

// The install, and what came of the network setup it offered: offered when the firewall does not
// let the port in, or when the address needs pinning (none recorded, or the recorded one is known
// unsound: pinNeedsRenewing), unless -no-pin. Its outcome never makes the install fail.
[[nodiscard]] Result<NetworkStep> doInstall(const Settings& settings, const LifecycleSystem& system);
[[nodiscard]] Status doInstallBoot(const Settings& settings, const LifecycleSystem& system);
// The uninstall; once the task and the shortcuts are gone, and when an address is pinned or the
// firewall rule is there, it asks whether to give the network back too, and on Yes starts the
// running program elevated with -net-undo (giveNetworkBack): the installed copy is removed after
// this returns. What came of that is the NetworkStep.
[[nodiscard]] Result<NetworkStep> doUninstall(const Settings& settings, const LifecycleSystem& system);
// Deletes places.installDest and its folder, at once or once this process has ended.
void removeInstalledCopy(const Places& places, const LifecycleSystem& system);
[[nodiscard]] Status doStop(const LifecycleSystem& system);
[[nodiscard]] Status doStart(const Settings& settings, const LifecycleSystem& system);

// Registers the logon task from a temporary UTF-16 definition (deleted on every way out); the task
// logs into `logFolder`.
[[nodiscard]] Status createUserTask(const LifecycleSystem& system, std::string_view taskName,
                                    std::string_view executable, std::string_view folder, std::int64_t port,
                                    std::string_view logFolder);
// The desktop shortcut to the videos folder and the Start-menu shortcut to the setup page, which
// shows `program`'s icon; a failure is only logged.
void createShortcuts(const LifecycleSystem& system, std::string_view folder, std::int64_t port, std::string_view program);
// Both shortcuts from both places; failures are ignored.
void removeShortcuts(const LifecycleSystem& system);
// The text for inside a single-quoted PowerShell string: each apostrophe doubled, and so each of
// the typographic quotes (U+2018, U+2019, U+201A, U+201B) that PowerShell also ends such a
// string on.
[[nodiscard]] std::string psQuote(std::string_view text);
// GETs /health every 0.5 s until it answers 200 or `timeout` passes; then the last error.
[[nodiscard]] Status waitHealthy(const LifecycleSystem& system, std::int64_t port, std::chrono::milliseconds timeout);

// "cmd.exe /c ping 127.0.0.1 -n 6 >nul & del /f /q "<exe>" & rmdir "<folder>"", or nothing when
// either path is not safe to stand in cmd's double quotes.
[[nodiscard]] std::optional<std::string> deferredDeleteCommand(std::string_view executable, std::string_view folder);
// Not empty and none of " & | < > ^ % LF CR.
[[nodiscard]] bool safeForCmd(std::string_view path);

}  // namespace qms
