// The handshake files, the setup step and its summary.
#include "pinning/net_setup.hpp"

#include <cstdint>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/held_folder.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

std::string requestPath(const Places& places) { return places.handshakePath(kNetSetupRequestFile); }

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

Status writeNetSetupRequest(const Places& places, SystemTime at, std::string_view stateFolder, std::int64_t port,
                            bool noPin) {
    const std::string path = requestPath(places);
    if (auto made = sys::makeDirs(parentFolder(path)); !made) return made;
    return writeFileAtomically(path, fmt::format("at={}\nstatedir={}\nport={}\nno-pin={}\n", formatRFC3339(at),
                                                 stateFolder, port, noPin ? 1 : 0));
}

NetSetupRequest parseNetSetupRequest(std::string_view text) {
    NetSetupRequest request;
    for (const std::string& raw : split(text, '\n')) {
        const std::string_view line = trimSpace(raw, true);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "at") {
            if (auto at = parseRFC3339(value)) request.at = at;
        } else if (key == "port") {
            if (auto port = parseSignedDecimal(value)) request.port = *port;
        } else if (key == "no-pin") {
            request.noPin = value == "1";
        } else if (key == "statedir") {
            request.stateDir = std::string(value);
        }
    }
    return request;
}

bool isFreshNetSetupRequest(const NetSetupRequest& request, SystemTime now) {
    // Compared as moments, not as a difference: a stamp centuries away would overflow one.
    return request.at && *request.at >= now - kNetSetupRequestLifetime && *request.at <= now + kNetSetupClockSkew;
}

Status checkNetSetupRequest(const NetSetupRequest& request) {
    if (!isLocalAbsolutePath(request.stateDir)) {
        return std::unexpected(Error(fmt::format("its state folder {} is not an absolute folder on this machine",
                                                 quoteText(request.stateDir))));
    }
    if (request.port < 1 || request.port > 65535) {
        return std::unexpected(Error(fmt::format("its port {} is not one from 1 to 65535", request.port)));
    }
    return {};
}

std::optional<NetSetupRequest> acceptNetSetupRequest(const Result<std::string>& text, SystemTime now,
                                                     const LogFn& logf) {
    auto passOver = [&](std::string_view why) -> std::optional<NetSetupRequest> {
        if (logf) logf(fmt::format("net-setup: passing over the request file: {}", why));
        return std::nullopt;
    };
    if (!text) {
        if (text.error().code() == std::errc::file_too_large) return passOver(text.error().message());
        return std::nullopt;
    }
    NetSetupRequest request = parseNetSetupRequest(*text);
    if (!isFreshNetSetupRequest(request, now)) return std::nullopt;
    if (auto checked = checkNetSetupRequest(request); !checked) return passOver(checked.error().message());
    return request;
}

std::optional<NetSetupRequest> readNetSetupRequest(const Places& places, SystemTime now, const LogFn& logf) {
    return acceptNetSetupRequest(readSmallFile(requestPath(places), kNetSetupRequestLimit), now, logf);
}

void clearNetSetupRequest(const Places& places) { (void)removeEntry(requestPath(places)); }

std::string netSetupResultPath(const Places& places) { return places.handshakePath(kNetSetupResultFile); }

std::string netSetupTokenLine(std::string_view token) { return fmt::format("token={}", token); }

std::string summarizeNetSetup(std::string_view resultPath) {
    auto content = readWholeFile(resultPath);
    if (!content) return "(no details were written; see the setup page)";
    std::string text(trimSpace(*content, true));
    replaceAll(text, "firewall=", "Firewall: ");
    replaceAll(text, "pin=", "Address: ");
    replaceAll(text, "ok ", "OK \u2014 ");
    std::vector<std::string> kept;
    for (const std::string& line : split(text, '\n')) {
        if (!line.starts_with("at=") && !line.starts_with("token=")) kept.push_back(line);
    }
    return join(kept, "\n");
}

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

NetSetupValues netSetupValues(const NetSetupCommand& command, std::string_view defaultStateDir,
                              const std::optional<NetSetupRequest>& request) {
    NetSetupValues v{command.stateDir && !command.stateDir->empty() ? *command.stateDir : std::string(defaultStateDir),
                     command.port.value_or(kDefaultPort), command.noPin.value_or(false), command.token.value_or(""), {}};
    if (!request) return v;
    const bool complete = command.token.has_value();
    if (!complete && !command.stateDir) {
        v.stateDir = request->stateDir;
    } else if (request->stateDir != v.stateDir) {
        v.notes.push_back(fmt::format("net-setup: the request names the state folder {} but the command line {}; "
                                      "using the command line's",
                                      quoteText(request->stateDir), quoteText(v.stateDir)));
    }
    if (!complete && !command.port) {
        v.port = request->port;
    } else if (request->port != v.port) {
        v.notes.push_back(fmt::format("net-setup: the request names port {} but the command line {}; "
                                      "using the command line's",
                                      request->port, v.port));
    }
    if (!complete && !command.noPin) {
        v.noPin = request->noPin;
    } else if (request->noPin != v.noPin) {
        v.notes.push_back(fmt::format("net-setup: the request {} the pin but the command line does not; "
                                      "using the command line's",
                                      request->noPin ? "skips" : "asks for"));
    }
    return v;
}

void doNetSetup(const NetSetupCommand& command, const Places& places, const NetSetupSteps& steps) {
    // Why a request was passed over waits until the log file is open.
    std::vector<std::string> notes;
    auto note = [&](std::string_view line) { notes.emplace_back(line); };
    // Every account can write the handshake folder, and another account may have made it before
    // the install, so it owns it. Made a junction or a link, before this step or while it works,
    // it would have this elevated step read, delete and write files wherever it points. So the
    // folder is held from here to the end: a link there is refused, and the folder this step
    // checked is the one it writes into.
    const std::string handshake = places.handshakeFolder;
    if (!sys::isLink(handshake)) {
        if (auto made = sys::makeDirs(handshake); !made) {
            note(fmt::format("net-setup: cannot create {}: {}", handshake, made.error().message()));
        }
    }
    auto held = HeldFolder::open(handshake);
    std::optional<NetSetupRequest> request;
    if (!held) {
        note(held.error().code() == std::errc::too_many_symbolic_link_levels
                 ? fmt::format("net-setup: the handshake folder {} is a link (a junction or symbolic link); not using it",
                               handshake)
                 : fmt::format("net-setup: cannot use the handshake folder: {}", held.error().message()));
    } else if (held->isLink(kNetSetupRequestFile)) {
        note("net-setup: passing over the request file: it is a link (a junction or symbolic link)");
        (void)held->remove(kNetSetupRequestFile);  // the link itself
    } else {
        request = acceptNetSetupRequest(held->readSmall(kNetSetupRequestFile, kNetSetupRequestLimit), steps.now(), note);
        (void)held->remove(kNetSetupRequestFile);
    }
    const NetSetupValues values = netSetupValues(command, places.userStateDir, request);

    ProcessLogger& logger = processLogger();
    const std::string logDir = command.logDir.value_or("");
    auto logFile = openLogFile(logDir.empty() ? values.stateDir : logDir);
    if (logFile) logger.toFile(logFile->get());
    const LogFn logf = logger.fn();
    for (const std::string& note : notes) logf(note);
    for (const std::string& note : values.notes) logf(note);

    std::vector<std::string> lines{"at=" + formatRFC3339(steps.now())};
    if (auto rule = steps.ensureFirewallRule(values.port); !rule) {
        lines.push_back("firewall=failed: " + rule.error().message());
        logf("net-setup: firewall rule failed: " + rule.error().message());
    } else {
        lines.push_back(fmt::format("firewall=ok (TCP {} allowed)", values.port));
        logf(fmt::format("net-setup: firewall rule in place for TCP {}", values.port));
    }
    if (values.noPin) {
        lines.push_back("pin=skipped (-no-pin)");
    } else if (auto pinned = steps.pinAddress(values.stateDir, logf); !pinned) {
        lines.push_back("pin=failed: " + pinned.error().message());
    } else {
        lines.push_back("pin=ok " + pinned->text());
    }
    if (!values.token.empty()) lines.push_back(netSetupTokenLine(values.token));

    if (!held) {
        logf(fmt::format("net-setup: not writing the result file: {} cannot be held", handshake));
    } else if (auto written = held->writeAtomically(kNetSetupResultFile, join(lines, "\n") + "\n"); !written) {
        logf("net-setup: cannot write the result file: " + written.error().message());
    }
    if (logFile) logger.toStderr();  // the file closes with this step
}

}  // namespace qms
