// Giving the network back, outcome by outcome as the log and the result file show it.
#include "pinning/net_undo.hpp"

#include "pinning/elevated_step.hpp"
#include "pinning/pinned_address.hpp"
#include "support/folder_way.hpp"
#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

std::vector<std::string> netUndoArguments(const NetSetupCommand& command) {
    NetSetupCommand without = command;
    without.noPin.reset();
    std::vector<std::string> arguments = netSetupArguments(without);
    arguments.front() = "-net-undo";
    return arguments;
}

std::string formatNetUndoResult(const NetUndoResult& result) {
    std::string text = fmt::format("at={}\nfirewall={}\naddress={}\n", formatRFC3339(result.at), result.firewall, result.address);
    if (!result.token.empty()) text += netSetupTokenLine(result.token) + "\n";
    return text;
}

namespace {

// Whether the adapter still carries `pin`: as its address, or as a row of its own on its
// interface (a pin the system found duplicated is no longer the address the default route uses).
bool carries(const NetworkHooks& network, const AdapterInfo& adapter, IPv4 pin) {
    if (adapter.ip == pin) return true;
    if (!network.addressDadState) return false;
    auto row = network.addressDadState(adapter.ifaceIndex, pin);
    return row && row->has_value();
}

Status dropRecord(const HeldFolder& state) {
    if (auto removed = state.remove(kPinnedAddressFile); !removed) {
        return std::unexpected(Error::wrap("remove the pinned record", removed.error()));
    }
    return {};
}

// The firewall's outcome: the rule removed, or none there to remove.
std::string removeRule(const NetUndoSteps& steps, std::int64_t port, const LogFn& logf) {
    auto removed = steps.removeFirewallRule(port);
    if (removed) {
        logf(fmt::format("net-undo: the firewall rule for TCP {} removed", port));
        return fmt::format("ok (the rule for TCP {} removed)", port);
    }
    // netsh fails on a rule that is not there as on one it may not remove: the query tells.
    if (auto present = steps.network.firewallRulePresent(port); present && !*present) {
        logf(fmt::format("net-undo: no firewall rule for TCP {} to remove", port));
        return fmt::format("ok (no rule for TCP {} was there)", port);
    }
    logf("net-undo: the firewall rule could not be removed: " + removed.error().message());
    return "failed: " + removed.error().message();
}

}  // namespace

Result<std::string> givePinBack(const NetworkHooks& network, const HeldFolder& state, const LogFn& logf) {
    const auto pinned = readPinnedAddress(state);
    if (!pinned) return std::string("(no pinned address recorded; the adapter left as it is)");
    auto adapter = network.discoverClinicAdapter();
    if (!adapter) return std::unexpected(Error::wrap("discover clinic adapter", adapter.error()));
    const std::string name = quoteText(adapter->ifaceName);
    if (!pinned->is4() || !carries(network, *adapter, pinned->v4())) {
        // Someone changed the address since: what the adapter holds now is not ours to undo.
        if (auto dropped = dropRecord(state); !dropped) return std::unexpected(dropped.error());
        logf(fmt::format("net-undo: {} is no longer on {} (it has {}); the adapter left as it is, the record dropped",
                         pinned->text(), name, adapter->ip.text()));
        return fmt::format("({} is no longer this machine's address: {} has {}; the adapter left as it is)", pinned->text(),
                           name, adapter->ip.text());
    }
    logf(fmt::format("net-undo: setting {} (index {}) back to automatic addressing", name, adapter->ifaceIndex));
    if (auto reverted = network.revertToDHCP(*adapter); !reverted) {
        return std::unexpected(Error::wrap(fmt::format("set {} back to automatic addressing", name), reverted.error()));
    }
    if (auto dropped = dropRecord(state); !dropped) return std::unexpected(dropped.error());
    logf(fmt::format("net-undo: done \u2014 {} is on automatic addressing; the pinned record of {} dropped", name,
                     pinned->text()));
    return fmt::format("{} given back: {} is on automatic addressing (DHCP)", pinned->text(), name);
}

bool doNetUndo(const NetSetupCommand& command, const Settings& settings, const NetUndoSteps& steps) {
    // Held from here to the end, as the setup step holds it: a link made of it would have this
    // elevated step write its result wherever the link points.
    std::vector<std::string> notes;
    const LogFn note = [&notes](std::string_view line) { notes.emplace_back(line); };
    const std::string& handshake = settings.places.handshakeFolder;
    const auto held = holdStepFolder("net-undo", steps.holdFolder, handshake, note);
    // Every value from the command line the person approved; no request is read.
    const NetSetupValues values = netSetupValues(command, settings, std::nullopt);

    auto logFile = steps.openLog(values.logDir);
    const Logger log = logFile ? Logger(std::move(*logFile)) : Logger(Logger::Stream::standardError);
    const LogFn logf = log.fn();
    if (!logFile) {
        logf(fmt::format("net-undo: not logging into {}: {}; logging to standard error", values.logDir,
                         logFile.error().message()));
    }
    for (const std::string& line : notes) logf(line);

    NetUndoResult result{.at = steps.now(), .firewall = removeRule(steps, values.port, logf), .address = {},
                         .token = values.token};
    auto state = holdFolderAlong(values.stateDir);
    auto given = state ? givePinBack(steps.network, *state, logf)
                       : Result<std::string>(std::unexpected(Error::wrap("state folder", state.error())));
    if (given) {
        result.address = "ok " + *given;
    } else {
        result.address = "failed: " + given.error().message();
        logf("net-undo: the address was not given back: " + given.error().message());
    }

    const bool written = writeStepResult("net-undo", held, handshake, kNetUndoResultFile, formatNetUndoResult(result), logf);
    return written && outcomeDone(result.firewall) && outcomeDone(result.address);
}

}  // namespace qms
