// Program entry: bind the platform, parse the flags, resolve them into plain values once, then
// print the version or run one action.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry/actions.hpp"
#include "entry/flags.hpp"
#include "entry/foreground.hpp"
#include "entry/resolve.hpp"
#include "install/dialogs.hpp"
#include "install/lifecycle.hpp"
#include "network/platform_binding.hpp"
#include "pinning/net_setup.hpp"
#include "support/system.hpp"
#include "support/version.hpp"

namespace qms {
namespace {

// Runs a lifecycle action over this platform's operations, or gives why there are none.
template <typename Action>
Status withPlatformLifecycle(const Action& action) {
    auto system = platformLifecycleSystem();
    if (!system) return std::unexpected(system.error());
    return action(*system);
}

// The action table bound to this build's real operations over the resolved values.
ActionTable productionActions(const Flags& flags, const Settings& settings) {
    ActionTable t;
    t.freshNetSetupRequest = [&] { return freshNetSetupRequest(settings.places); };
    t.isConsoleBuild = isConsoleBuild;
    t.serveForeground = [&] { return serveForeground(settings, flags.run); };
    t.doNetSetup = [&] { doNetSetup(netSetupCommand(flags), settings.places, platformNetSetupSteps()); };
    t.doInstall = [&] { return withPlatformLifecycle([&](const LifecycleSystem& s) { return doInstall(settings, s); }); };
    t.doInstallBoot = [&] {
        return withPlatformLifecycle([&](const LifecycleSystem& s) { return doInstallBoot(settings, s); });
    };
    t.doUninstall = [] { return withPlatformLifecycle([](const LifecycleSystem& s) { return doUninstall(s); }); };
    t.removeInstalledCopy = [&] {
        (void)withPlatformLifecycle([&](const LifecycleSystem& s) -> Status {
            removeInstalledCopy(settings.places, s);
            return {};
        });
    };
    t.doStop = [] { return withPlatformLifecycle([](const LifecycleSystem& s) { return doStop(s); }); };
    t.doStart = [&] { return withPlatformLifecycle([&](const LifecycleSystem& s) { return doStart(settings, s); }); };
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
    if (parsed.flags.version) {
        sys::writeStdout(std::string(kVersion) + "\n");
        return 0;
    }
    const Settings settings = resolveSettings(parsed.flags, placesFromEnvironment());
    const int status = osMain(parsed.flags, productionActions(parsed.flags, settings));
    // Background tasks (the address watcher) may still run: end the process as a whole rather
    // than tear down shared objects under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
