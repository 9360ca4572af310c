// Giving the network back: the elevated step (-net-undo) that undoes what the network setup did
// (the pinned adapter back on automatic addressing, the firewall rule removed, the pinned record
// dropped), and the arguments that start it. It takes every value from its command line and never
// reads a request file: the handshake folder is open to every account, and a file there must not
// be able to take a clinic's network back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "network/hooks.hpp"
#include "pinning/net_setup.hpp"
#include "support/error.hpp"
#include "support/held_folder.hpp"
#include "support/logger.hpp"
#include "support/rfc3339.hpp"
#include "support/settings.hpp"
#include "support/system.hpp"

namespace qms {

// What the step does to the system.
struct NetUndoSteps {
    // discoverClinicAdapter, addressDadState and revertToDHCP for the adapter, firewallRulePresent
    // to tell a rule that was never there from one that could not be removed.
    NetworkHooks network;
    // Removes the firewall rule of this program's name for the port (removeFirewallRuleWith).
    std::function<Status(std::int64_t port)> removeFirewallRule;
    std::function<SystemTime()> now;
    // As NetSetupSteps: the handshake folder held for the whole step, and the step's log file.
    std::function<Result<HeldFolder>(std::string_view folder, const LogFn& note)> holdFolder;
    std::function<Result<sys::FilePtr>(std::string_view folder)> openLog;
};
// This platform's: netsh on Windows (the rule through System32's netsh, the adapter through the
// network hooks); elsewhere the rule cannot be removed and the hooks say what they can.
[[nodiscard]] NetUndoSteps platformNetUndoSteps(const NetworkHooks& network, const Places& places);

// The arguments that start the step: "-net-undo", then -statedir, -port, -logdir and
// -net-setup-token for the fields given, in that order (noPin plays no part).
[[nodiscard]] std::vector<std::string> netUndoArguments(const NetSetupCommand& command);

// What the step did, as its result file says it.
struct NetUndoResult {
    SystemTime at;
    std::string firewall;  // "ok (the rule for TCP 9111 removed)", "ok (no rule for TCP 9111 was there)", "failed: ..."
    std::string address;   // "ok 192.168.1.250 given back: ...", "ok (no pinned address recorded ...)", "failed: ..."
    std::string token;     // the command line's, or empty: then there is no token line
};
// Its lines: at, firewall, address, and the token line last.
[[nodiscard]] std::string formatNetUndoResult(const NetUndoResult& result);

// Gives the pinned address recorded in `state` back and drops the record; the text that follows
// "ok " in the result. No record: nothing is changed ("(no pinned address recorded; the adapter
// left as it is)"). The clinic adapter carries the pin (as its address, or as a row of its own,
// as a duplicate one is): it is set back to automatic addressing, and only then the record goes.
// It carries it no more (the address was changed since): the adapter is not this program's to
// change any more and is left as it is; the record goes. Errors, each leaving the record in
// place: "discover clinic adapter: ...", "set "<adapter>" back to automatic addressing: ...", and
// "remove the pinned record: ...".
[[nodiscard]] Result<std::string> givePinBack(const NetworkHooks& network, const HeldFolder& state, const LogFn& logf);

// The step: holds the handshake folder (settings.places') for the whole step, logs to
// media-server.log in the log folder (-logdir, else the state folder), removes the firewall rule
// for the port, gives the pin back from the state folder held along its way, and writes the result
// file (net-undo-result.txt) into the held folder through a temporary name, the command line's
// token line last. True when every outcome was done and the result file was written.
[[nodiscard]] bool doNetUndo(const NetSetupCommand& command, const Settings& settings, const NetUndoSteps& steps);

}  // namespace qms
