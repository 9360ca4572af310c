// The one-shot lifecycle actions that the action chooser runs: install, boot install, uninstall,
// stop and start. (The elevated network setup is pinning/net_setup.hpp.) Their decisions are
// portable and run over `LifecycleSystem`, everything they do to the machine; the Windows build
// binds the real tools, tests bind scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/process.hpp"
#include "install/task_scheduler.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/logger.hpp"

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
    Clock clock;
    LogFn logf;
};

// The real operations (Windows builds only).
[[nodiscard]] LifecycleSystem platformLifecycleSystem();

// The actions as the chooser calls them, with the parsed flags and the platform's operations.
// Builds other than Windows refuse them: there is nothing to install there.
[[nodiscard]] Status doInstall();
[[nodiscard]] Status doInstallBoot();
[[nodiscard]] Status doUninstall();
void removeInstalledCopy();
[[nodiscard]] Status doStop();
[[nodiscard]] Status doStart();

// The same over given operations; they read the process-wide flags.
[[nodiscard]] Status doInstallWith(const LifecycleSystem& system);
[[nodiscard]] Status doInstallBootWith(const LifecycleSystem& system);
[[nodiscard]] Status doUninstallWith(const LifecycleSystem& system);
void removeInstalledCopyWith(const LifecycleSystem& system);
[[nodiscard]] Status doStopWith(const LifecycleSystem& system);
[[nodiscard]] Status doStartWith(const LifecycleSystem& system);

// Registers the logon task from a temporary UTF-16 definition (deleted on every way out).
[[nodiscard]] Status createUserTask(const LifecycleSystem& system, std::string_view taskName,
                                    std::string_view executable, std::string_view folder, std::int64_t port);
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
