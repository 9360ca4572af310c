// The files the installer and its elevated copy exchange in the handshake folder, which every
// account can write: the request the installer stages (checked, fresh and local before any value
// of it counts) and the result the elevated copy writes back, with the summary staff see.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/logger.hpp"
#include "support/rfc3339.hpp"
#include "support/settings.hpp"

namespace qms {

inline constexpr std::string_view kNetSetupRequestFile = "net-setup.request";
inline constexpr std::string_view kNetSetupResultFile = "net-setup-result.txt";
// What the elevated step that gives the network back (-net-undo) writes.
inline constexpr std::string_view kNetUndoResultFile = "net-undo-result.txt";
inline constexpr std::chrono::minutes kNetSetupRequestLifetime{10};
// How far ahead of this machine's clock a stamp may be and still count (clocks adjusted between
// staging and reading). A stamp further ahead would keep a planted request armed for good.
inline constexpr std::chrono::minutes kNetSetupClockSkew{2};
// A result file's own permissions on Windows, from the moment its temporary copy exists: the
// handshake folder lets every account change what it holds, but only the administrators and the
// system may change or remove this file; every signed-in account may read it (the installer does).
inline constexpr std::string_view kResultFileSecurity = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;IU)";
// A real request is a few hundred bytes; a larger file is not read as one.
inline constexpr std::size_t kNetSetupRequestLimit = 4096;

struct NetSetupRequest {
    std::optional<SystemTime> at;  // when the installer staged it
    std::string stateDir;
    std::int64_t port = 0;
    bool noPin = false;
};

// The request's four lines: at, statedir, port and no-pin (1 or 0). Every account can read the
// folder it lies in: the token that ties a result to its request travels only on the elevated
// command line, never in this file.
[[nodiscard]] std::string formatNetSetupRequest(const NetSetupRequest& request);
// Writes the request to a new temporary file in the handshake folder (made first) and renames it
// over the request, so a reader sees the old file or the whole new one.
[[nodiscard]] Status writeNetSetupRequest(const Places& places, const NetSetupRequest& request);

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
[[nodiscard]] std::string netUndoResultPath(const Places& places);

// What the elevated step did, as its result file says it.
struct NetSetupResult {
    SystemTime at;
    std::string firewall;  // "ok (TCP 9111 allowed)" or "failed: <cause>"
    std::string pin;       // "ok 192.168.1.250", "skipped (-no-pin)" or "failed: <cause>"
    std::string token;     // the command line's, or empty: then there is no token line
};
// Its lines: at, firewall, pin, and the token line last.
[[nodiscard]] std::string formatNetSetupResult(const NetSetupResult& result);

// The result's line that ties it to its request.
[[nodiscard]] std::string netSetupTokenLine(std::string_view token);
// Whether a result's text has that line for `token` (an empty token is never carried).
[[nodiscard]] bool resultTextCarriesToken(std::string_view text, std::string_view token);

// The result file as staff read it: "Firewall: OK — (TCP 9111 allowed)", "Address: skipped
// (-no-pin)" ..., or "(no details were written; see the setup page)" when it cannot be read. The
// giving back's "address=" lines read "Address: " too.
[[nodiscard]] std::string summarizeNetSetup(std::string_view resultPath);
// The same for a result's text already read.
[[nodiscard]] std::string summarizeNetSetupText(std::string_view text);

// Whether an outcome's value says the step did what was asked: "ok ..." or "skipped (-no-pin)"
// (skipping was what -no-pin asked for); "failed: ..." and anything else does not.
[[nodiscard]] bool outcomeDone(std::string_view value);
// Whether a result's text reports every outcome done: the first firewall=, pin= and address= line
// of each key decides for it (the lines an error's text goes on with come after it), and there is
// at least a firewall line.
[[nodiscard]] bool resultReportsAllDone(std::string_view text);

// What a result says, for staff and for the exit status.
struct NetStepAnswer {
    std::string summary;   // as summarizeNetSetup reads it
    bool allDone = false;  // resultReportsAllDone
};
// Both from one read of the result's text, and only when that text carries `token`'s line: what
// is shown and what the exit status says come from the answer the wait accepted, not from a file
// put in its place afterwards. Otherwise (no file, another file) the summary is "(no details were
// written; see the setup page)" and nothing counts as done.
[[nodiscard]] NetStepAnswer netStepAnswer(const Result<std::string>& text, std::string_view token);

// The installer's side of the handshake as values a test can replace: whether an address is
// pinned already, staging and clearing the request, and the answer the result gives.
struct NetSetupHandshake {
    std::function<bool(std::string_view stateDir)> isPinned;
    std::function<Status(const Places& places, const NetSetupRequest& request)> writeRequest;
    std::function<void(const Places& places)> clearRequest;
    // The result file read once, as netStepAnswer takes it.
    std::function<NetStepAnswer(std::string_view resultPath, std::string_view token)> answer;
};
// The real files: readPinnedAddress, writeNetSetupRequest, clearNetSetupRequest, and the result
// read once (at most 64 KiB) into netStepAnswer.
[[nodiscard]] NetSetupHandshake systemNetSetupHandshake();

}  // namespace qms
