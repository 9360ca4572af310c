// The elevated network setup and its handshake with the unelevated installer: the request file
// the installer leaves in the handshake folder shared by every account, the result file the
// elevated copy writes back, the setup step itself, and the summary staff see.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/hooks.hpp"
#include "support/error.hpp"
#include "support/ip.hpp"
#include "support/logger.hpp"
#include "support/rfc3339.hpp"
#include "support/settings.hpp"

namespace qms {

inline constexpr std::string_view kNetSetupRequestFile = "net-setup.request";
inline constexpr std::string_view kNetSetupResultFile = "net-setup-result.txt";
inline constexpr std::chrono::minutes kNetSetupRequestLifetime{10};
// How far ahead of this machine's clock a stamp may be and still count (clocks adjusted between
// staging and reading). A stamp further ahead would keep a planted request armed for good.
inline constexpr std::chrono::minutes kNetSetupClockSkew{2};
// A real request is a few hundred bytes; a larger file is not read as one.
inline constexpr std::size_t kNetSetupRequestLimit = 4096;

struct NetSetupRequest {
    std::optional<SystemTime> at;  // when the installer staged it
    std::string stateDir;
    std::int64_t port = 0;
    bool noPin = false;
};

// Writes the request's four lines (at, statedir, port and no-pin) to a new temporary file in the
// handshake folder (made first) and renames it over the request, so a reader sees the old file or
// the whole new one. Every account can read that folder: the token that ties a result to its
// request travels only on the elevated command line, never in this file.
[[nodiscard]] Status writeNetSetupRequest(const Places& places, SystemTime at, std::string_view stateFolder,
                                          std::int64_t port, bool noPin);

// The request's values from its text: "key=value" lines (CR LF too), keys exact, later lines win;
// a time or port that does not parse is passed over, and no-pin is set only by "1".
[[nodiscard]] NetSetupRequest parseNetSetupRequest(std::string_view text);
// Stamped at most 10 minutes before `now` (exactly 10 still counts) and no more than 2 minutes
// after it.
[[nodiscard]] bool isFreshNetSetupRequest(const NetSetupRequest& request, SystemTime now);
// Whether a fresh request's values may be acted on: its state folder an absolute folder on this
// machine (a network share would have the elevated step sign in to another host), its port 1 to
// 65535. The error says what is wrong.
[[nodiscard]] Status checkNetSetupRequest(const NetSetupRequest& request);

// The request a request file's content gives (read with a limit of kNetSetupRequestLimit bytes),
// when it is fresh and passes the check. Why a request was passed over (too large, unsafe values)
// goes to `logf`; a missing or stale one is passed over silently.
[[nodiscard]] std::optional<NetSetupRequest> acceptNetSetupRequest(const Result<std::string>& content, SystemTime now,
                                                                   const LogFn& logf = {});
// The same for the request file in the handshake folder; reading changes nothing.
[[nodiscard]] std::optional<NetSetupRequest> readNetSetupRequest(const Places& places, SystemTime now,
                                                                 const LogFn& logf = {});
// Deletes the request file; errors are ignored.
void clearNetSetupRequest(const Places& places);
[[nodiscard]] std::string netSetupResultPath(const Places& places);

// The result's line that ties it to its request.
[[nodiscard]] std::string netSetupTokenLine(std::string_view token);

// The result file as staff read it: "Firewall: OK — (TCP 9111 allowed)", "Address: skipped
// (-no-pin)" ..., or "(no details were written; see the setup page)" when it cannot be read.
[[nodiscard]] std::string summarizeNetSetup(std::string_view resultPath);

// What the setup step does to the system; the product binds the firewall rule and pinning.
struct NetSetupSteps {
    std::function<Status(std::int64_t port)> ensureFirewallRule;
    std::function<Result<IPAddress>(std::string_view stateDir, const LogFn& logf)> pinAddress;
    std::function<SystemTime()> now;
};
// This platform's firewall rule, and pinning over `network` on the system clock.
[[nodiscard]] NetSetupSteps platformNetSetupSteps(const NetworkHooks& network);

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

// The values the step works with. The command line's come first when it named them: that is what
// the person approved at the administrator prompt, while the request file lies in a folder any
// account can write. A command line with a token is the installer's, and complete: what it leaves
// out has its default (no -no-pin: pin), and the request changes nothing. Only a command line
// without one (-net-setup run by hand) takes from a fresh request what it left out. `notes` are
// the disagreements, for the log.
struct NetSetupValues {
    std::string stateDir;
    std::int64_t port = 0;
    bool noPin = false;
    std::string token;  // the command line's, or empty
    std::vector<std::string> notes;
};
// A state folder given empty counts as given, and stands for `defaultStateDir`.
[[nodiscard]] NetSetupValues netSetupValues(const NetSetupCommand& command, std::string_view defaultStateDir,
                                            const std::optional<NetSetupRequest>& request);

// The setup step: holds the handshake folder (made first; a link or junction there is refused) for
// the whole step, reads and deletes the request, logs to media-server.log in -logdir or the state
// folder (places.userStateDir unless named), adds the firewall rule, pins the address unless told
// not to, and writes the result file into the held folder (through a temporary name, since the
// installer reads it as soon as it exists), the command line's token line last. Reports only
// through that file and the log.
void doNetSetup(const NetSetupCommand& command, const Places& places, const NetSetupSteps& steps);

}  // namespace qms
