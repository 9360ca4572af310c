// Message boxes and the shell's "open" verb.
#include "support/format.hpp"

#include "install/dialogs.hpp"
#include "support/windows.hpp"

#include <shellapi.h>

namespace qms {

void bindPlatformDialogs() {
    Dialogs& d = dialogs();
    d.alert = [](std::string_view text, unsigned style) {
        ::MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(kDialogCaption).c_str(), style);
    };
    d.askYesNo = [](std::string_view text) {
        return ::MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(kDialogCaption).c_str(),
                             MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    d.openStatusPage = [](int port) {
        const std::wstring url = win::widen(fmt::format("http://127.0.0.1:{}", port));
        ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
}

}  // namespace qms
