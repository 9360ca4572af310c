// Program entry: parse the flags, resolve them and take this platform's operations once, then
// print the version or run one action over those values.
#include <string>
#include <utility>
#include <vector>

#include "entry/actions.hpp"
#include "entry/exit_status.hpp"
#include "entry/flags.hpp"
#include "entry/foreground.hpp"
#include "entry/resolve.hpp"
#include "install/dialogs.hpp"
#include "install/handshake_folder.hpp"
#include "install/lifecycle.hpp"
#include "install/network_return.hpp"
#include "network/platform_binding.hpp"
#include "pinning/net_setup.hpp"
#include "pinning/net_undo.hpp"
#include "support/logger.hpp"
#include "support/system.hpp"
#include "support/version.hpp"

namespace qms {
namespace {

// This platform's operations, taken once and handed down to the action that runs.
struct Platform {
    explicit Platform(const Places& where) : places(where), network(platformNetworkHooks(where)) {}
    Places places;
    NetworkHooks network;
    Dialogs dialogs = platformDialogs();
    // What the one-shot actions log goes to standard error; the server and the network setup
    // open logs of their own.
    Logger console{Logger::Stream::standardError};
};

// The action table bound to this build's real operations over the resolved values.
ActionTable productionActions(const Flags& flags, const Settings& settings, const Platform& platform) {
    // Runs a lifecycle action over this platform's operations, or gives why there are none.
    auto lifecycle = [&platform](const auto& action) {
        using Returned = decltype(action(std::declval<const LifecycleSystem&>()));
        auto system = platformLifecycleSystem(platform.network, platform.places, platform.console.fn());
        if (!system) return Returned(std::unexpected(system.error()));
        return action(*system);
    };
    ActionTable t;
    t.isConsoleBuild = isConsoleBuild;
    t.serveForeground = [&] { return serveForeground(settings, flags.run, platform.network); };
    t.doNetSetup = [&] {
        NetSetupSteps steps = platformNetSetupSteps(platform.network, platform.places);
        // A handshake folder this step has to make gets the permissions the installer gives it.
        steps.holdFolder = handshakeFolderHolder(platform.places);
        return doNetSetup(netSetupCommand(flags), settings, steps);
    };
    t.doNetUndoStep = [&] {
        NetUndoSteps steps = platformNetUndoSteps(platform.network, platform.places);
        steps.holdFolder = handshakeFolderHolder(platform.places);
        return doNetUndo(netSetupCommand(flags), settings, steps);
    };
    // Any build asks the same way; where there is no administrator prompt the start fails and the
    // box says so.
    t.doNetUndo = [&] { return giveNetworkBack(settings, platformNetworkReturn(), sys::executablePath()); };
    t.doInstall = [&, lifecycle] { return lifecycle([&](const LifecycleSystem& s) { return doInstall(settings, s); }); };
    t.doInstallBoot = [&, lifecycle] {
        return lifecycle([&](const LifecycleSystem& s) { return doInstallBoot(settings, s); });
    };
    t.doUninstall = [&, lifecycle] {
        return lifecycle([&](const LifecycleSystem& s) { return doUninstall(settings, s); });
    };
    t.removeInstalledCopy = [&] {
        if (auto system = platformLifecycleSystem(platform.network, platform.places, platform.console.fn())) {
            removeInstalledCopy(settings.places, *system);
        }
    };
    t.doStop = [lifecycle] { return lifecycle([](const LifecycleSystem& s) { return doStop(s); }); };
    t.doStart = [&, lifecycle] { return lifecycle([&](const LifecycleSystem& s) { return doStart(settings, s); }); };
    t.alert = platform.dialogs.alert;
    t.openStatusPage = platform.dialogs.openStatusPage;
    return t;
}

}  // namespace
}  // namespace qms

int main(int argc, char** argv) {
    using namespace qms;
    const std::vector<std::string> args = sys::commandLineArguments(argc, argv);
    const std::string program = args.empty() ? "quorvela-media-server" : args[0];
    const ParseOutcome parsed = parseCommandLine(program, std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
    switch (parsed.kind) {
        case ParseOutcome::Kind::error:
            sys::writeStderr(parsed.output);
            return exitStatus(Ending::badCommandLine);
        case ParseOutcome::Kind::help:
            sys::writeStderr(parsed.output);
            return exitStatus(Ending::done);
        case ParseOutcome::Kind::ok:
            break;
    }
    if (parsed.flags.version) {
        sys::writeStdout(std::string(kVersion) + "\n");
        return exitStatus(Ending::done);
    }
    const Places places = placesFromEnvironment();
    const Platform platform(places);
    const Settings settings = resolveSettings(parsed.flags, places);
    return osMain(parsed.flags, settings, productionActions(parsed.flags, settings, platform));
}
