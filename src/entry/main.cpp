// Program entry: bind the platform, parse the flags, print the version or run one action.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry/actions.hpp"
#include "entry/flags.hpp"
#include "entry/foreground.hpp"
#include "install/dialogs.hpp"
#include "install/lifecycle.hpp"
#include "network/platform_binding.hpp"
#include "pinning/net_setup.hpp"
#include "support/system.hpp"
#include "support/version.hpp"

namespace qms {
namespace {

// The action table bound to this build's real operations.
ActionTable productionActions() {
    ActionTable t;
    t.freshNetSetupRequest = freshNetSetupRequest;
    t.isConsoleBuild = isConsoleBuild;
    t.serveForeground = serveForeground;
    t.doNetSetup = doNetSetup;
    t.doInstall = doInstall;
    t.doInstallBoot = doInstallBoot;
    t.doUninstall = doUninstall;
    t.removeInstalledCopy = removeInstalledCopy;
    t.doStop = doStop;
    t.doStart = doStart;
    t.alert = [](std::string_view text, unsigned style) { dialogs().alert(text, style); };
    t.openStatusPage = [](int port) { dialogs().openStatusPage(port); };
    return t;
}

}  // namespace
}  // namespace qms

int main(int argc, char** argv) {
    using namespace qms;
    // Every hook is bound before anything reads one.
    bindPlatformHooks();
    bindPlatformDialogs();

    const std::vector<std::string> args = sys::commandLineArguments(argc, argv);
    const std::string program = args.empty() ? "quorvela-media-server" : args[0];
    const ParseOutcome parsed = parseCommandLine(program, std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
    switch (parsed.kind) {
        case ParseOutcome::Kind::error:
            sys::writeStderr(parsed.output);
            return 2;
        case ParseOutcome::Kind::help:
            sys::writeStderr(parsed.output);
            return 0;
        case ParseOutcome::Kind::ok:
            break;
    }
    setFlags(parsed.flags);
    if (parsed.flags.version) {
        sys::writeStdout(std::string(kVersion) + "\n");
        return 0;
    }
    const int status = osMain(productionActions());
    // Background tasks (the address watcher) may still run: end the process as a whole rather
    // than tear down shared objects under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
