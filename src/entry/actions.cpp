// Choosing one action and reporting its outcome the way staff see it: one message box.
#include "entry/actions.hpp"

#include "support/format.hpp"

#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

Action chosenAction(const Flags& f, bool consoleBuild) {
    if (f.run || f.console) return Action::serve;
    if (f.netSetup) return Action::networkSetup;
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

// Runs a one-shot action and shows its failure box; gives true on success.
bool runReported(const ActionTable& t, const std::function<Status()>& action, std::string_view failureLine) {
    Status outcome = action();
    if (!outcome) {
        t.alert(std::string(failureLine) + "\n\n" + outcome.error().message(), kIconError);
        return false;
    }
    return true;
}

}  // namespace

int osMain(const Flags& f, const Settings& settings, const ActionTable& t) {
    const int port = static_cast<int>(settings.port);
    switch (chosenAction(f, t.isConsoleBuild())) {
        case Action::serve:
            return t.serveForeground();
        case Action::networkSetup:
            t.doNetSetup();
            break;
        case Action::install:
            runReported(t, t.doInstall, "Install failed.");
            break;
        case Action::bootInstall:
            if (runReported(t, t.doInstallBoot, "The boot install failed.")) {
                t.alert(fmt::format("Quorvela Media Server installed as a boot task and serving on port {}.", settings.port),
                        kIconInformation);
            }
            break;
        case Action::uninstall:
            if (runReported(t, t.doUninstall, "Could not remove the media server.")) {
                t.alert("Quorvela Media Server removed. The videos folder was left in place.", kIconInformation);
                t.removeInstalledCopy();
            }
            break;
        case Action::stop:
            if (runReported(t, t.doStop, "Could not stop the media server.")) {
                t.alert("Quorvela Media Server stopped. It will stay stopped, including after a restart, until you "
                        "run it again with -start.",
                        kIconInformation);
            }
            break;
        case Action::start:
            if (runReported(t, t.doStart, "Could not start the media server.")) t.openStatusPage(port);
            break;
    }
    return 0;
}

}  // namespace qms
