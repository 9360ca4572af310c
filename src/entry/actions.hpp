// The action chooser and the report of each one-shot action's outcome.
#pragma once

#include <functional>
#include <string_view>

#include "entry/flags.hpp"
#include "install/dialogs.hpp"
#include "support/error.hpp"
#include "support/settings.hpp"

namespace qms {

enum class Action { serve, install, bootInstall, uninstall, stop, start, networkSetup };

// First rule that applies: -run/-console serve; -net-setup sets up the network; then -uninstall,
// -stop, -start, -install-boot, -install; a console build serves; anything else installs (the
// double-click). No side effects. A request file in the handshake folder never chooses: that
// folder is open to every account, and the installer always names -net-setup.
[[nodiscard]] Action chosenAction(const Flags& values, bool consoleBuild);


// What osMain runs for each action and how it reports; main binds the real operations over the
// resolved settings, tests bind fakes.
struct ActionTable {
    std::function<bool()> isConsoleBuild;
    std::function<int()> serveForeground;
    std::function<void()> doNetSetup;
    std::function<Status()> doInstall;
    std::function<Status()> doInstallBoot;
    std::function<Status()> doUninstall;
    std::function<void()> removeInstalledCopy;
    std::function<Status()> doStop;
    std::function<Status()> doStart;
    std::function<void(std::string_view text, unsigned style)> alert;
    std::function<void(int port)> openStatusPage;
};

// Chooses the action from the parsed flags and the environment, runs it and reports its outcome
// (with the port from `settings`). Returns the exit status: 0 after every one-shot action,
// serveForeground's status for serve.
int osMain(const Flags& flags, const Settings& settings, const ActionTable& table);

// True when the running executable's file name, lower-cased, contains "console".
[[nodiscard]] bool isConsoleBuild();
[[nodiscard]] bool isConsoleName(std::string_view executablePath);

}  // namespace qms
