// Without a desktop to show boxes on, messages become lines on standard error.
#include "support/format.hpp"

#include "install/dialogs.hpp"
#include "support/system.hpp"

namespace qms {

Dialogs platformDialogs() {
    Dialogs d;
    d.alert = [](std::string_view text, unsigned) { sys::writeStderr(std::string(text) + "\n"); };
    d.askYesNo = [](std::string_view text) {
        sys::writeStderr(std::string(text) + " (answered No: no dialogs on this system)\n");
        return false;
    };
    d.openStatusPage = [](int port) { sys::writeStderr(fmt::format("setup page: http://127.0.0.1:{}\n", port)); };
    return d;
}

}  // namespace qms
