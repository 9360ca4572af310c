// The action chooser and the report of each one-shot action's outcome.
#pragma once

#include <functional>
#include <string_view>

#include "entry/flags.hpp"
#include "install/dialogs.hpp"
#include "install/network_step.hpp"
#include "support/error.hpp"
#include "support/settings.hpp"

namespace qms {

// networkUndo asks for the elevated step that gives the network back; networkUndoStep is that step.
enum class Action { serve, install, bootInstall, uninstall, stop, start, networkSetup, networkUndo, networkUndoStep };

// First rule that applies: -run/-console serve; -net-setup sets up the network; -net-undo gives it
// back (the step itself when the command line carries -net-setup-token, which only the program
// that asks for the step puts there, and otherwise the asking, through the administrator prompt);
// then -uninstall, -stop, -start, -install-boot, -install; a console build serves; anything else
// installs (the double-click). No side effects. A file in the handshake folder never chooses: that
// folder is open to every account, and the program always names the step on its command line.
[[nodiscard]] Action chosenAction(const Flags& values, bool consoleBuild);


// What osMain runs for each action and how it reports; main binds the real operations over the
// resolved settings, tests bind fakes.
struct ActionTable {
    std::function<bool()> isConsoleBuild;
    std::function<int()> serveForeground;
    // The elevated steps; each reports by itself and gives true when every outcome was done.
    std::function<bool()> doNetSetup;
    std::function<bool()> doNetUndoStep;
    // Asks for the step that gives the network back and shows what it did.
    std::function<NetworkStep()> doNetUndo;
    std::function<Result<NetworkStep>()> doInstall;
    std::function<Status()> doInstallBoot;
    std::function<Result<NetworkStep>()> doUninstall;
    std::function<void()> removeInstalledCopy;
    std::function<Status()> doStop;
    std::function<Status()> doStart;
    std::function<void(std::string_view text, unsigned style)> alert;
    std::function<void(int port)> openStatusPage;
};

// Chooses the action from the parsed flags and the environment, runs it and reports its outcome
// (with the port from `settings`). Returns the exit status: serveForeground's for serve, and for a
// one-shot action the status of its ending (exit_status.hpp): 0 it did what was asked, 1 it did
// not, 3 the administrator instruction was shown.
int osMain(const Flags& flags, const Settings& settings, const ActionTable& table);

// True when the running executable's file name, lower-cased, contains "console".
[[nodiscard]] bool isConsoleBuild();
[[nodiscard]] bool isConsoleName(std::string_view executablePath);

}  // namespace qms
