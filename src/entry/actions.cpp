// Choosing one action and reporting its outcome the way staff see it: one message box.
#include "entry/actions.hpp"

#include "entry/exit_status.hpp"
#include "support/format.hpp"

#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

Action chosenAction(const Flags& f, bool consoleBuild) {
    if (f.run || f.console) return Action::serve;
    if (f.netSetup) return Action::networkSetup;
    if (f.netUndo) return f.wasGiven("net-setup-token") ? Action::networkUndoStep : Action::networkUndo;
    if (f.uninstall) return Action::uninstall;
    if (f.stop) return Action::stop;
    if (f.start) return Action::start;
    if (f.installBoot) return Action::bootInstall;
    if (f.install) return Action::install;
    if (consoleBuild) return Action::serve;
    return Action::install;
}

bool isConsoleName(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return asciiLower(name).find("console") != std::string::npos;
}

bool isConsoleBuild() {
    const std::string exe = sys::executablePath();
    return !exe.empty() && isConsoleName(exe);
}

namespace {

// Runs a one-shot action and shows its failure box; gives what it returned.
template <class T>
Result<T> runReported(const ActionTable& t, const std::function<Result<T>()>& action, std::string_view failureLine) {
    Result<T> outcome = action();
    if (!outcome) t.alert(std::string(failureLine) + "\n\n" + outcome.error().message(), kIconError);
    return outcome;
}

Ending endingOfStep(bool allDone) { return allDone ? Ending::done : Ending::failed; }

// Runs the chosen one-shot action, reports it as staff see it, and gives how it ended.
Ending runOneShot(Action action, const Settings& settings, const ActionTable& t) {
    switch (action) {
        case Action::serve:
            break;
        case Action::networkSetup:
            return endingOfStep(t.doNetSetup());
        case Action::networkUndoStep:
            return endingOfStep(t.doNetUndoStep());
        case Action::networkUndo:
            return endingOf(Status(), t.doNetUndo());
        case Action::install:
            return endingOf(runReported(t, t.doInstall, "Install failed."));
        case Action::bootInstall: {
            Status done = runReported(t, t.doInstallBoot, "The boot install failed.");
            if (done) {
                t.alert(fmt::format("Quorvela Media Server installed as a boot task and serving on port {}.", settings.port),
                        kIconInformation);
            }
            return endingOf(done);
        }
        case Action::uninstall: {
            Result<NetworkStep> done = runReported(t, t.doUninstall, "Could not remove the media server.");
            if (done) {
                t.alert("Quorvela Media Server removed. The videos folder was left in place.", kIconInformation);
                t.removeInstalledCopy();
            }
            return endingOf(done);
        }
        case Action::stop: {
            Status done = runReported(t, t.doStop, "Could not stop the media server.");
            if (done) {
                t.alert("Quorvela Media Server stopped. It will stay stopped, including after a restart, until you "
                        "run it again with -start.",
                        kIconInformation);
            }
            return endingOf(done);
        }
        case Action::start: {
            Status done = runReported(t, t.doStart, "Could not start the media server.");
            if (done) t.openStatusPage(static_cast<int>(settings.port));
            return endingOf(done);
        }
    }
    return Ending::failed;
}

}  // namespace

int osMain(const Flags& f, const Settings& settings, const ActionTable& t) {
    const Action action = chosenAction(f, t.isConsoleBuild());
    if (action == Action::serve) return t.serveForeground();
    return exitStatus(runOneShot(action, settings, t));
}

}  // namespace qms
