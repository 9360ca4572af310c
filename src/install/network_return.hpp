// Giving the network back from the signed-in account's side: the elevated step (-net-undo)
// started through the administrator prompt, and what staff are shown of it. -net-undo asks for it
// by itself; the uninstall offers it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/dialogs.hpp"
#include "install/lifecycle.hpp"
#include "install/network_step.hpp"
#include "pinning/handshake_files.hpp"
#include "support/error.hpp"
#include "support/settings.hpp"

namespace qms {

struct NetworkReturn {
    // Starts the program elevated and returns once a result carrying the token is there (elevateSelfWith).
    std::function<Status(std::string_view executable, std::string_view resultPath, const std::vector<std::string>& arguments,
                         std::string_view token)>
        elevateSelf;
    // The result's summary and whether it reports every outcome done.
    NetSetupHandshake handshake;
    Dialogs dialogs;
};

// This platform's: the administrator prompt on the system clock (none on builds without one, whose
// start then fails), the real result file and this platform's dialogs.
[[nodiscard]] NetworkReturn platformNetworkReturn();
// The same operations as the lifecycle actions run them.
[[nodiscard]] NetworkReturn networkReturnOf(const LifecycleSystem& system);

// Starts `executable` elevated with -net-undo, the settings' state folder and port (and -logdir when
// given) and a new token, waits for its result, and shows it: "The network was given back:" and the
// summary when every outcome was done, "The network was not all given back:" and the summary (a
// warning) when not, or "The network was not given back." and why the step did not report (a
// warning). Done only in the first case.
[[nodiscard]] NetworkStep giveNetworkBack(const Settings& settings, const NetworkReturn& system, std::string_view executable);

}  // namespace qms
