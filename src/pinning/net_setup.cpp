// The elevated step's values, its arguments and the step itself.
#include "pinning/net_setup.hpp"

#include <cstdint>

#include "pinning/elevated_step.hpp"
#include "support/files.hpp"
#include "support/folder_way.hpp"
#include "support/format.hpp"
#include "support/held_folder.hpp"
#include "support/log_file.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

std::vector<std::string> netSetupArguments(const NetSetupCommand& command) {
    std::vector<std::string> arguments{"-net-setup"};
    auto add = [&](std::string_view flag, const std::optional<std::string>& value) {
        if (!value) return;
        arguments.emplace_back(flag);
        arguments.push_back(*value);
    };
    add("-statedir", command.stateDir);
    if (command.port) add("-port", std::to_string(*command.port));
    add("-logdir", command.logDir);
    if (command.noPin) arguments.emplace_back(*command.noPin ? "-no-pin" : "-no-pin=false");
    add("-net-setup-token", command.token);
    return arguments;
}

NetSetupValues netSetupValues(const NetSetupCommand& command, const Settings& defaults,
                              const std::optional<NetSetupRequest>& request) {
    NetSetupValues v{command.stateDir && !command.stateDir->empty() ? *command.stateDir : defaults.stateDir,
                     command.port.value_or(defaults.port),
                     command.noPin.value_or(false),
                     command.token.value_or(""),
                     // The log folder follows the state folder unless the command line named one.
                     command.logDir && !command.logDir->empty() ? *command.logDir : std::string(),
                     {}};
    if (v.logDir.empty()) v.logDir = v.stateDir;
    if (!request) return v;
    // This step runs as an administrator: it opens the port in the firewall, creates the state
    // folder, logs into it and writes the pinned record there. A value from the request would let
    // any account choose the port (445, 3389, a listener of its own) or the folder.
    if (request->stateDir != v.stateDir) {
        v.notes.push_back(command.stateDir ? fmt::format("net-setup: the request names the state folder {} but the "
                                                         "command line {}; using the command line's",
                                                         quoteText(request->stateDir), quoteText(v.stateDir))
                                           : fmt::format("net-setup: the request names the state folder {}; a folder "
                                                         "is never taken from the request, using {}",
                                                         quoteText(request->stateDir), quoteText(v.stateDir)));
    }
    if (request->port != v.port) {
        v.notes.push_back(command.port ? fmt::format("net-setup: the request names port {} but the command line {}; "
                                                     "using the command line's",
                                                     request->port, v.port)
                                       : fmt::format("net-setup: the request names port {}; a port is never taken "
                                                     "from the request, using {} (-port names another)",
                                                     request->port, v.port));
    }
    if (request->noPin != v.noPin) {
        v.notes.push_back(command.noPin ? fmt::format("net-setup: the request {} the pin but the command line does not; "
                                                      "using the command line's",
                                                      request->noPin ? "skips" : "asks for")
                                        : std::string("net-setup: the request skips the pin; that is never taken from "
                                                      "the request, and without -no-pin the address is pinned"));
    }
    return v;
}

Result<sys::FilePtr> openNetSetupLog(std::string_view folder) {
    auto held = holdFolderAlong(folder);
    if (!held) return std::unexpected(held.error());
    // Opened through the folder checked above, never by a path looked up again; the step appends
    // and never rotates (the server that shares the file does).
    return held->openForAppending(kLogFileName);
}

Result<HeldFolder> holdHandshakeFolder(std::string_view folder, const LogFn& note) {
    return holdHandshakeFolderMadeBy(folder, note, sys::makeDirs);
}

Result<HeldFolder> holdHandshakeFolderMadeBy(std::string_view folder, const LogFn& note,
                                             const std::function<Status(std::string_view folder)>& make) {
    if (!sys::isLink(folder)) {
        if (auto made = make(folder); !made) {
            note(fmt::format("net-setup: cannot create {}: {}", folder, made.error().message()));
        }
    }
    return HeldFolder::open(folder);
}

bool doNetSetup(const NetSetupCommand& command, const Settings& settings, const NetSetupSteps& steps) {
    // Why a request was passed over waits until the log file is open.
    std::vector<std::string> notes;
    const LogFn note = [&notes](std::string_view line) { notes.emplace_back(line); };
    // Every account can write the handshake folder, and another account may have made it before
    // the install, so it owns it. Made a junction or a link, before this step or while it works,
    // it would have this elevated step read, delete and write files wherever it points. So the
    // folder is held from here to the end: a link there is refused, and the folder this step
    // checked is the one it writes into.
    const std::string& handshake = settings.places.handshakeFolder;
    auto held = holdStepFolder("net-setup", steps.holdFolder, handshake, note);
    std::optional<NetSetupRequest> request;
    if (held && held->isLink(kNetSetupRequestFile)) {
        note("net-setup: passing over the request file: it is a link (a junction or symbolic link)");
        (void)held->remove(kNetSetupRequestFile);  // the link itself
    } else if (held) {
        request = acceptNetSetupRequest(held->readSmall(kNetSetupRequestFile, kNetSetupRequestLimit), steps.now(), note);
        (void)held->remove(kNetSetupRequestFile);
    }
    const NetSetupValues values = netSetupValues(command, settings, request);

    // The step's own log: its file, or standard error when the file cannot be opened.
    auto logFile = steps.openLog(values.logDir);
    const Logger log = logFile ? Logger(std::move(*logFile)) : Logger(Logger::Stream::standardError);
    const LogFn logf = log.fn();
    if (!logFile) {
        logf(fmt::format("net-setup: not logging into {}: {}; logging to standard error", values.logDir,
                         logFile.error().message()));
    }
    for (const std::string& line : notes) logf(line);
    for (const std::string& line : values.notes) logf(line);

    NetSetupResult result{.at = steps.now(), .firewall = {}, .pin = {}, .token = values.token};
    // A block rule for this program (Windows' own, after its security question was answered No)
    // beats the port rule: the TVs would stay blocked. Removing it removes every inbound rule that
    // names this program, the port rule included, so it goes first and the port rule after.
    const Result<bool> cleared = steps.clearProgramBlocks ? steps.clearProgramBlocks(values.port) : Result<bool>(false);
    if (auto rule = steps.ensureFirewallRule(values.port); !rule) {
        result.firewall = "failed: " + rule.error().message();
        logf("net-setup: firewall rule failed: " + rule.error().message());
    } else {
        result.firewall = fmt::format("ok (TCP {} allowed)", values.port);
        logf(fmt::format("net-setup: firewall rule in place for TCP {}", values.port));
        if (!cleared) {
            result.firewall = fmt::format("failed: a rule blocks this program and could not be removed: {}",
                                          cleared.error().message());
            logf("net-setup: " + result.firewall);
        } else if (*cleared) {
            result.firewall = fmt::format("ok (TCP {} allowed; the rules that blocked this program removed)", values.port);
            logf("net-setup: removed the firewall rules that blocked this program");
        }
    }
    if (values.noPin) {
        result.pin = "skipped (-no-pin)";
    } else if (auto pinned = steps.pinAddress(values.stateDir, logf); !pinned) {
        result.pin = "failed: " + pinned.error().message();
    } else {
        result.pin = "ok " + pinned->text();
    }

    const bool written = writeStepResult("net-setup", held, handshake, kNetSetupResultFile, formatNetSetupResult(result), logf);
    return written && outcomeDone(result.firewall) && outcomeDone(result.pin);
}

}  // namespace qms
