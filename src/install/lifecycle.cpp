// Install, boot install, stop, start and uninstall, step by step over the lifecycle operations.
#include "install/lifecycle.hpp"

#include "install/folder_security.hpp"
#include "install/handshake_folder.hpp"
#include "install/network_return.hpp"

#include "install/task_xml.hpp"
#include "install/windows_text.hpp"
#include "pinning/net_setup.hpp"
#include "support/files.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/random_token.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "support/version.hpp"

namespace qms {

namespace {

std::string logonTaskName(const LifecycleSystem& system) { return userMediaServerTaskName(system.userName); }

// For an administrator's PowerShell: the task name holds the user's name, and inside double quotes
// PowerShell would run a "$(...)" in it. A single-quoted string takes every character as itself.
std::string deleteTaskCommand(std::string_view name) { return fmt::format("schtasks /delete /tn '{}' /f", psQuote(name)); }

// "<error>: <tool output>", as a failed tool reads in the messages here.
std::string toolFailure(const ToolRun& run) { return fmt::format("{}: {}", run.status.error().message(), run.output); }

// "<clause>: <error>: <tool output>".
Error toolError(std::string_view clause, const ToolRun& run) {
    return Error(fmt::format("{}: {}", clause, toolFailure(run)));
}

// Writes a task definition as UTF-16 to a new temporary file, runs `use` (the registration) with
// its path, and deletes the file on every way out.
Status withTaskFile(const LifecycleSystem& system, std::string_view pattern, std::string_view definition,
                    const std::function<Status(const std::string& path)>& use) {
    auto path = system.files.writeTemporaryFile(pattern, utf16LE(definition));
    if (!path) return std::unexpected(path.error());
    const Status used = use(*path);
    (void)system.files.remove(*path);
    return used;
}

// `unsound`: the recorded pin's health, when it is known to need renewing.
std::string networkQuestion(bool firewallOpen, bool needsPin, const std::optional<AddressHealth>& unsound,
                            std::int64_t port) {
    std::string q = "Open the network for the waiting-room TVs now?\n\n";
    if (!firewallOpen) q += fmt::format("\u2022 Allow TCP port {} through the firewall\n", port);
    if (needsPin && unsound) {
        q += fmt::format("\u2022 Give this machine a new fixed address, since the one it was given is no longer sound "
                         "({}); the Serving URL in HMIS then needs the new address\n",
                         unsound->detail);
    } else if (needsPin) {
        q += "\u2022 Give this machine a fixed address, so the links in HMIS keep working\n";
    }
    q += "\nWindows will ask for administrator permission once. Choose No to do this later \u2014 the setup page has the details.";
    return q;
}

// The recorded pin's health when it is known to need renewing (a pin that moved, that another
// device holds, or whose gateway went silent); none when it is sound, cannot be judged or
// nothing is recorded.
std::optional<AddressHealth> unsoundPin(const LifecycleSystem& system, std::string_view stateDir) {
    if (!system.handshake.isPinned(stateDir) || !system.addressHealth) return std::nullopt;
    AddressHealth health = system.addressHealth(stateDir);
    if (!pinNeedsRenewing(health.state)) return std::nullopt;
    return health;
}

// Offers the elevated network setup once; never makes the install fail.
NetworkStep offerNetworkSetup(const LifecycleSystem& system, const Settings& settings, std::string_view destination) {
    const bool pinned = system.handshake.isPinned(settings.stateDir);
    const auto present = system.firewallRulePresent(settings.port);
    const bool firewallOpen = present && *present;
    const std::optional<AddressHealth> unsound = settings.noPin ? std::nullopt : unsoundPin(system, settings.stateDir);
    const bool needsPin = !settings.noPin && (!pinned || unsound);
    if (firewallOpen && !needsPin) return NetworkStep::notOffered;
    if (!system.dialogs.askYesNo(networkQuestion(firewallOpen, needsPin, unsound, settings.port))) {
        return NetworkStep::declined;
    }

    const Places& places = settings.places;
    const std::string resultPath = netSetupResultPath(places);
    // Only a result that carries this back answers this request. It travels on the elevated
    // command line alone: the request file lies where every account can read it.
    const std::string token = randomToken(16);
    NetSetupCommand command{.stateDir = settings.stateDir, .port = settings.port, .token = token};
    if (!settings.logDir.empty()) command.logDir = settings.logDir;
    if (settings.noPin) command.noPin = true;
    // The install goes on either way: the setup page tells staff what is still to do.
    auto warn = [&](std::string_view headline, const Error& why) {
        system.dialogs.alert(fmt::format("{}\n\n{}\n\nThe setup page shows the commands an administrator can run instead.",
                                         headline, why.message()),
                             kIconWarning);
    };
    // The folder the result comes back through, with permissions of its own when this install is
    // the first to need it: without it there would be no answer to wait for.
    if (auto made = makeHandshakeFolder(places, places.handshakeFolder, system.createSecuredFolder); !made) {
        warn("Could not stage the network setup.", made.error());
        return NetworkStep::notDone;
    }
    // The request gives the elevated step nothing: its command line is complete. So a request this
    // account may not replace (another account's, which the folder's permissions keep) does not
    // keep the setup from running.
    const NetSetupRequest request{.at = system.clock.wallNow(), .stateDir = settings.stateDir, .port = settings.port,
                                  .noPin = settings.noPin};
    if (auto staged = system.handshake.writeRequest(places, request); !staged) {
        system.logf(fmt::format("network setup: the request could not be staged ({}); the administrator step takes "
                                "every value from its command line",
                                staged.error().message()));
    }
    const Status elevated = system.elevateSelf(destination, resultPath, netSetupArguments(command), token);
    system.handshake.clearRequest(places);
    if (!elevated) {
        warn("The network setup did not finish.", elevated.error());
        return NetworkStep::notDone;
    }
    // Read once: the box and the exit status both say what the answer the wait took says.
    const NetStepAnswer answer = system.handshake.answer(resultPath, token);
    system.dialogs.alert("Network setup finished:\n\n" + answer.summary, kIconInformation);
    return answer.allDone ? NetworkStep::done : NetworkStep::notDone;
}

std::string networkBackQuestion(bool pinned, bool ruleThere, std::int64_t port) {
    std::string q = "Also give the network back?\n\n";
    if (pinned) q += "\u2022 Put this machine's address back on automatic addressing (DHCP), as before it was fixed\n";
    if (ruleThere) q += fmt::format("\u2022 Remove the firewall rule that lets the TVs in on TCP port {}\n", port);
    q += "\nWindows will ask for administrator permission once. Choose No to leave the network as it is.";
    return q;
}

// Offers to give back what the network setup changed, when anything of it is there.
NetworkStep offerNetworkBack(const LifecycleSystem& system, const Settings& settings) {
    const bool pinned = system.handshake.isPinned(settings.stateDir);
    const auto present = system.firewallRulePresent(settings.port);
    const bool ruleThere = present && *present;
    if (!pinned && !ruleThere) return NetworkStep::notOffered;
    if (!system.dialogs.askYesNo(networkBackQuestion(pinned, ruleThere, settings.port))) return NetworkStep::declined;
    // The program that runs now is there for certain; the installed copy goes after this returns,
    // and may be gone already.
    const std::string running = system.executablePath();
    return giveNetworkBack(settings, networkReturnOf(system), running.empty() ? settings.places.installDest : running);
}

// The Start-menu shortcut opens a web address, which would show the browser's icon: it takes the
// installed program's own.
std::string shortcutsScript(std::string_view folder, std::int64_t port, std::string_view program) {
    return "$ws = New-Object -ComObject WScript.Shell; $d = $ws.CreateShortcut((Join-Path "
           "([Environment]::GetFolderPath('Desktop')) 'Quorvela Videos.lnk')); $d.TargetPath = '" +
           psQuote(folder) + "'; " +
           "$d.Description = 'Videos the waiting-room TVs play (copy files here)'; $d.Save(); "
           "$s = $ws.CreateShortcut((Join-Path ([Environment]::GetFolderPath('Programs')) 'Quorvela Media Server.lnk')); "
           "$s.TargetPath = 'http://127.0.0.1:" +
           std::to_string(port) + "'; " + "$s.Description = 'Quorvela media server setup page'; $s.IconLocation = '" +
           psQuote(program) + ",0'; $s.Save()";
}

}  // namespace

std::string psQuote(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const DecodedRune r = decodeUtf8(text, i);
        const std::string_view character = text.substr(i, r.length);
        out += character;
        // PowerShell ends a single-quoted string on any of these, and reads each one doubled as itself.
        if (r.rune == U'\'' || r.rune == U'\u2018' || r.rune == U'\u2019' || r.rune == U'\u201A' || r.rune == U'\u201B') {
            out += character;
        }
        i += r.length;
    }
    return out;
}

bool safeForCmd(std::string_view path) {
    return !path.empty() && path.find_first_of("\"&|<>^%\n\r") == std::string_view::npos;
}

std::optional<std::string> deferredDeleteCommand(std::string_view executable, std::string_view folder) {
    if (!safeForCmd(executable) || !safeForCmd(folder)) return std::nullopt;
    return fmt::format("cmd.exe /c ping 127.0.0.1 -n 6 >nul & del /f /q \"{}\" & rmdir \"{}\"", executable, folder);
}

Status waitHealthy(const LifecycleSystem& system, std::int64_t port, std::chrono::milliseconds timeout) {
    const auto deadline = system.clock.now() + timeout;
    Status last;
    while (system.clock.now() < deadline) {
        auto status = system.healthStatus(port);
        if (!status) {
            last = std::unexpected(status.error());
        } else if (*status == 200) {
            return {};
        } else {
            last = std::unexpected(Error(fmt::format("health answered {}", *status)));
        }
        system.clock.sleep(kHealthPause);
    }
    return last;
}

Status createUserTask(const LifecycleSystem& system, std::string_view taskName, std::string_view executable,
                      std::string_view folder, std::int64_t port, std::string_view logFolder) {
    const std::string definition = userMediaServerTaskXML(taskName, system.userID, executable, folder, port, logFolder);
    return withTaskFile(system, "quorvela-media-server-usertask-*.xml", definition, [&](const std::string& path) -> Status {
        ToolRun created = system.schtasks({"/create", "/tn", std::string(taskName), "/xml", path, "/f"});
        if (!created.status) return std::unexpected(toolError("register the startup task", created));
        return {};
    });
}

void createShortcuts(const LifecycleSystem& system, std::string_view folder, std::int64_t port, std::string_view program) {
    ToolRun run = system.powershell(shortcutsScript(folder, port, program));
    if (!run.status) {
        system.logf(fmt::format("shortcuts could not be created ({}); everything else is unaffected", toolFailure(run)));
    }
}

void removeShortcuts(const LifecycleSystem& system) {
    for (std::string_view name : {"Quorvela Videos.lnk", "Quorvela Media Server.lnk"}) {
        (void)system.powershell("Remove-Item -ErrorAction SilentlyContinue (Join-Path ([Environment]::GetFolderPath('Desktop')) '" +
                                psQuote(name) + "'), (Join-Path ([Environment]::GetFolderPath('Programs')) '" +
                                psQuote(name) + "')");
    }
}

namespace {

// The videos folder, with permissions of its own when this install makes it (see
// videosFolderDescriptor); a folder that is there already keeps the permissions it has.
Status makeVideosFolder(const std::string& folder, const LifecycleSystem& system) {
    if (system.files.checkFolder(folder)) return {};
    if (system.userSid.empty() || !system.createSecuredFolder) return system.files.makeDirs(folder);
    if (auto parent = system.files.makeDirs(parentFolder(folder)); !parent) return parent;
    return system.createSecuredFolder(folder, videosFolderDescriptor(system.userSid));
}

}  // namespace

Result<NetworkStep> doInstall(const Settings& settings, const LifecycleSystem& system) {
    if (settings.serveDir.empty()) return std::unexpected(Error("no videos folder could be determined; pass -dir FOLDER"));
    // The logon task runs with no working folder of ours: a relative folder would be looked for
    // wherever the Task Scheduler starts it.
    auto absolute = system.files.absolutePath(settings.serveDir);
    if (!absolute) return std::unexpected(absolute.error());
    const std::string& folder = *absolute;
    const std::string running = system.executablePath();
    if (running.empty()) return std::unexpected(Error("the path of this program cannot be determined"));
    const std::string& destination = settings.places.installDest;
    const std::string taskName = logonTaskName(system);
    system.logf(fmt::format("installing v{} for {} into {} as task {}; serving {}", kVersion, system.userID,
                            destination, quoteText(taskName), folder));

    stopTask(taskName, system.schtasks);
    system.killStrays();

    // Run again from the installed copy: it is already in place.
    if (asciiLower(running) != asciiLower(destination)) {
        if (auto made = system.files.makeDirs(parentFolder(destination)); !made) return std::unexpected(made.error());
        Status copied;
        for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
            copied = system.copyFile(running, destination);
            if (copied) break;
            // A server that was just ended may still hold the file for a moment.
            system.clock.sleep(kCopyPause);
        }
        if (!copied) return std::unexpected(Error::wrap(fmt::format("copy to {}", destination), copied.error()));
    }

    if (auto made = makeVideosFolder(folder, system); !made) {
        return std::unexpected(Error::wrap("create the videos folder", made.error()));
    }
    createShortcuts(system, folder, settings.port, destination);

    // The logon task always logs into the per-user state folder, whatever -logdir says.
    if (auto task = createUserTask(system, taskName, destination, folder, settings.port, settings.places.userStateDir);
        !task) {
        if (!taskExists(taskName, system.schtasks)) return std::unexpected(task.error());
        return std::unexpected(adminInstruction("A startup entry left by an older version cannot be replaced by this "
                                                "account, because it was registered with administrator rights.",
                                                {deleteTaskCommand(taskName)}));
    }
    if (taskExists(kBootTaskName, system.schtasks)) {
        system.logf(fmt::format("note: the old SYSTEM boot task {} exists; removing it needs an administrator",
                                quoteText(kBootTaskName)));
    }

    const NetworkStep network = offerNetworkSetup(system, settings, destination);

    if (ToolRun run = system.schtasks({"/run", "/tn", taskName}); !run.status) {
        return std::unexpected(toolError("start the media server", run));
    }
    if (auto healthy = waitHealthy(system, settings.port, kHealthWait); !healthy) {
        return std::unexpected(Error::wrap("the server did not answer after install", healthy.error()));
    }
    system.dialogs.openStatusPage(static_cast<int>(settings.port));
    return network;
}

namespace {

// The boot task runs the program as the system account every minute: whoever can replace it, or
// change the folder it lies in, could run anything that way.
Status checkOnlyAdministratorsCanChange(const LifecycleSystem& system, std::string_view executable) {
    for (const std::string& path : {parentFolder(executable), std::string(executable)}) {
        auto others = system.othersCanChange(path);
        if (!others) return std::unexpected(Error::wrap(fmt::format("check who can change {}", quoteText(path)), others.error()));
        if (*others) {
            return std::unexpected(Error(fmt::format(
                "the boot task would run this program as the system account, but accounts other than administrators "
                "can change {}. Copy quorvela-media-server.exe into a folder only administrators can write, such as "
                "C:\\Program Files\\Quorvela Media Server, and run it with -install-boot from there",
                quoteText(path))));
        }
    }
    return {};
}

}  // namespace

Status doInstallBoot(const Settings& settings, const LifecycleSystem& system) {
    const std::string& given = settings.serveDir;
    if (given.empty()) return std::unexpected(Error("-install-boot needs -dir: the folder the server should serve"));
    auto folder = system.files.absolutePath(given);
    if (!folder) return std::unexpected(folder.error());
    if (auto isFolder = system.files.checkFolder(*folder); !isFolder) {
        return std::unexpected(folderRefusal(*folder, "a folder", isFolder.error()));
    }
    const std::string executable = system.executablePath();
    if (executable.empty()) return std::unexpected(Error("the path of this program cannot be determined"));
    if (auto guarded = checkOnlyAdministratorsCanChange(system, executable); !guarded) return guarded;
    const std::string definition = mediaServerTaskXML(executable, *folder, settings.port);
    auto registered = withTaskFile(system, "quorvela-media-server-task-*.xml", definition, [&](const std::string& path) -> Status {
        ToolRun created = system.schtasks({"/create", "/tn", std::string(kBootTaskName), "/xml", path, "/f"});
        if (!created.status) {
            return std::unexpected(Error(fmt::format("registering the boot task failed (run this as Administrator): {} ({})",
                                                     created.status.error().message(), created.output)));
        }
        return {};
    });
    if (!registered) return registered;
    system.logf(fmt::format("installed: task {} starts at boot; serving {} on port {}", kBootTaskName, *folder, settings.port));
    return {};
}

Status doStop(const LifecycleSystem& system) {
    const std::string taskName = logonTaskName(system);
    if (!taskExists(taskName, system.schtasks)) {
        return std::unexpected(Error("the media server is not installed for this account, so there is nothing to stop"));
    }
    if (ToolRun run = system.schtasks({"/change", "/tn", taskName, "/disable"}); !run.status) {
        return std::unexpected(toolError("disable the startup entry", run));
    }
    stopTask(taskName, system.schtasks);
    system.killStrays();
    return {};
}

Status doStart(const Settings& settings, const LifecycleSystem& system) {
    const std::string taskName = logonTaskName(system);
    if (!taskExists(taskName, system.schtasks)) {
        return std::unexpected(
            Error("the media server is not installed for this account. Run the downloaded file once to install it"));
    }
    if (ToolRun run = system.schtasks({"/change", "/tn", taskName, "/enable"}); !run.status) {
        return std::unexpected(toolError("enable the startup entry", run));
    }
    if (ToolRun run = system.schtasks({"/run", "/tn", taskName}); !run.status) {
        return std::unexpected(toolError("start the media server", run));
    }
    return waitHealthy(system, settings.port, kHealthWait);
}

Result<NetworkStep> doUninstall(const Settings& settings, const LifecycleSystem& system) {
    const std::string taskName = logonTaskName(system);
    stopTask(taskName, system.schtasks);
    system.killStrays();
    if (ToolRun run = system.schtasks({"/delete", "/tn", taskName, "/f"}); !run.status && !taskAbsent(run.output)) {
        system.logf(fmt::format("could not delete the task as this user ({})", toolFailure(run)));
    }
    removeShortcuts(system);
    std::vector<std::string> commands;
    if (taskExists(taskName, system.schtasks)) commands.push_back(deleteTaskCommand(taskName));
    if (taskExists(kBootTaskName, system.schtasks)) commands.push_back(deleteTaskCommand(kBootTaskName));
    if (!commands.empty()) {
        return std::unexpected(adminInstruction("Part of the install needs administrator rights to remove.", commands));
    }
    return offerNetworkBack(system, settings);
}

void removeInstalledCopy(const Places& places, const LifecycleSystem& system) {
    const std::string& executable = places.installDest;
    const std::string folder = parentFolder(executable);
    if (system.files.remove(executable)) {  // removed, or not there at all
        (void)system.files.remove(folder);  // only when empty
        return;
    }
    // This process may be running from that file: delete it once the process has ended.
    auto command = deferredDeleteCommand(executable, folder);
    if (!command) {
        system.logf(fmt::format("cannot safely schedule removal of {}; delete that folder by hand", executable));
        return;
    }
    if (auto started = system.startDetached(*command); !started) {
        system.logf(fmt::format("could not schedule removal of {} ({}); delete that folder by hand", executable,
                                started.error().message()));
        return;
    }
    system.logf(fmt::format("scheduled removal of {} once this process exits", executable));
}

}  // namespace qms
