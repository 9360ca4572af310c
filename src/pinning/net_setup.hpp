// The elevated network setup: the values it works with (the approved command line first), the
// arguments that start it, and the step itself. The files it exchanges with the installer are
// handshake_files.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/hooks.hpp"
#include "pinning/handshake_files.hpp"
#include "support/held_folder.hpp"
#include "support/system.hpp"
#include "support/error.hpp"
#include "support/ip.hpp"
#include "support/logger.hpp"
#include "support/rfc3339.hpp"
#include "support/settings.hpp"

namespace qms {

// What the setup step does to the system; the product binds the firewall rule and pinning.
struct NetSetupSteps {
    std::function<Status(std::int64_t port)> ensureFirewallRule;
    std::function<Result<IPAddress>(std::string_view stateDir, const LogFn& logf)> pinAddress;
    std::function<SystemTime()> now;
    // The handshake folder, held for the whole step (holdHandshakeFolder).
    std::function<Result<HeldFolder>(std::string_view folder, const LogFn& note)> holdFolder;
    // The step's log file in a folder (openNetSetupLog; openLogFile in tests).
    std::function<Result<sys::FilePtr>(std::string_view folder)> openLog;
    // Before the port rule is added: removes the rules that block this program, when the firewall
    // holds such, and with them every inbound rule that names the program (the port rule names it
    // too, so it comes after); true when it removed some. None: not looked at.
    std::function<Result<bool>(std::int64_t port)> clearProgramBlocks;
};
// This platform's firewall rule, and pinning over `network` on the system clock.
[[nodiscard]] NetSetupSteps platformNetSetupSteps(const NetworkHooks& network, const Places& places);

// What the elevated step's command line named; an empty field was not on it.
struct NetSetupCommand {
    std::optional<std::string> stateDir;
    std::optional<std::int64_t> port;
    std::optional<std::string> logDir;
    std::optional<bool> noPin;
    std::optional<std::string> token;
    friend bool operator==(const NetSetupCommand&, const NetSetupCommand&) = default;
};

// The arguments that start the elevated step with `command`: "-net-setup", then -statedir,
// -port, -logdir, -no-pin and -net-setup-token for the fields given, in that order. A no-pin
// given as false is written "-no-pin=false", so the step reads back exactly what was given.
[[nodiscard]] std::vector<std::string> netSetupArguments(const NetSetupCommand& command);

// The values the step works with: the command line's, and the defaults for what it leaves out.
// The command line is what the person approved at the administrator prompt; the request file lies
// in a folder every account can write and read, so it can never carry authority: not even a
// request that came with a token could prove it, since the token is never in a file another
// account can read and a request naming one is another account's guess. So the request gives
// nothing, whether the command line carries the installer's token or -net-setup was run by hand;
// it is only compared, and each disagreement becomes one of the `notes`, for the log.
struct NetSetupValues {
    std::string stateDir;
    std::int64_t port = 0;
    bool noPin = false;
    std::string token;  // the command line's, or empty
    std::string logDir;  // -logdir, else the state folder
    std::vector<std::string> notes;
};
// What the command line and the request leave out comes from `defaults` (its stateDir and port).
// A state folder given empty counts as given, and stands for the default one.
[[nodiscard]] NetSetupValues netSetupValues(const NetSetupCommand& command, const Settings& defaults,
                                            const std::optional<NetSetupRequest>& request);

// The step's log file, media-server.log in `folder`: the folder is held along its way first
// (holdFolderAlong: a link or junction at any level is refused, never followed; missing levels are
// made relative to the one above), since the step runs elevated and the folder may lie in another
// account's reach. Errors: the folder's problem, or the open's.
[[nodiscard]] Result<sys::FilePtr> openNetSetupLog(std::string_view folder);

// Makes the handshake folder unless a link stands at its name, and holds it; why it could not be
// made goes to `note`. A link or junction there is refused (errc::too_many_symbolic_link_levels).
[[nodiscard]] Result<HeldFolder> holdHandshakeFolder(std::string_view folder, const LogFn& note);
// The same, the folder made by `make` (which leaves a folder already there as it is) rather than
// as a plain folder with its parents: the installer's side gives it permissions of its own.
[[nodiscard]] Result<HeldFolder> holdHandshakeFolderMadeBy(std::string_view folder, const LogFn& note,
                                                           const std::function<Status(std::string_view folder)>& make);

// The setup step: holds the handshake folder (settings.places') for the whole step, reads and
// deletes the request, logs to media-server.log in the values' log folder, adds the firewall rule,
// pins the address unless told not to, and writes the result file into the held folder (through a
// temporary name, since the installer reads it as soon as it exists), the command line's token
// line last. Reports through that file and the log, and returns true when every outcome was done
// (the pin skipped for -no-pin counts as done) and the result file was written.
[[nodiscard]] bool doNetSetup(const NetSetupCommand& command, const Settings& settings, const NetSetupSteps& steps);

}  // namespace qms
