// The administrator prompt for giving the network back, and the box that says what it did.
#include "install/network_return.hpp"

#include "pinning/elevation.hpp"
#include "pinning/net_undo.hpp"
#include "support/format.hpp"
#include "support/random_token.hpp"

namespace qms {

NetworkReturn platformNetworkReturn() {
    return {[](std::string_view executable, std::string_view resultPath, const std::vector<std::string>& arguments,
               std::string_view token) {
                return elevateSelfWith(executable, resultPath, arguments, token, platformElevatedStart(), systemClock());
            },
            systemNetSetupHandshake(), platformDialogs()};
}

NetworkReturn networkReturnOf(const LifecycleSystem& system) { return {system.elevateSelf, system.handshake, system.dialogs}; }

NetworkStep giveNetworkBack(const Settings& settings, const NetworkReturn& system, std::string_view executable) {
    // Only a result that carries this back answers: it travels on the elevated command line alone.
    const std::string token = randomToken(16);
    NetSetupCommand command{.stateDir = settings.stateDir, .port = settings.port, .token = token};
    if (!settings.logDir.empty()) command.logDir = settings.logDir;
    const std::string resultPath = netUndoResultPath(settings.places);
    if (auto elevated = system.elevateSelf(executable, resultPath, netUndoArguments(command), token); !elevated) {
        system.dialogs.alert("The network was not given back.\n\n" + elevated.error().message(), kIconWarning);
        return NetworkStep::notDone;
    }
    // Read once: the box and the exit status both say what the answer the wait took says.
    const NetStepAnswer answer = system.handshake.answer(resultPath, token);
    if (!answer.allDone) {
        system.dialogs.alert("The network was not all given back:\n\n" + answer.summary, kIconWarning);
        return NetworkStep::notDone;
    }
    system.dialogs.alert("The network was given back:\n\n" + answer.summary, kIconInformation);
    return NetworkStep::done;
}

}  // namespace qms
