// Message boxes and the shell's "open" verb.
#include "support/format.hpp"

#include "install/dialogs.hpp"
#include "support/windows.hpp"

#include <shellapi.h>

namespace qms {

namespace {

// The executable's icon, the first in its resources.
constexpr WORD kProgramIcon = 1;

// Successes and questions carry the program's own icon, so staff see at once which program asks;
// failures and warnings keep the system's, so that a failure never looks like a success. A build
// without the icon resource (the tests') shows the box without one.
int showBox(std::string_view text, UINT buttons, unsigned style) {
    const std::wstring body = win::widen(text);
    const std::wstring caption = win::widen(kDialogCaption);
    if (style == kIconError || style == kIconWarning) return ::MessageBoxW(nullptr, body.c_str(), caption.c_str(), buttons | style);
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hInstance = ::GetModuleHandleW(nullptr);
    box.lpszText = body.c_str();
    box.lpszCaption = caption.c_str();
    box.dwStyle = buttons | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEW(kProgramIcon);
    return ::MessageBoxIndirectW(&box);
}

}  // namespace

Dialogs platformDialogs() {
    Dialogs d;
    d.alert = [](std::string_view text, unsigned style) { showBox(text, MB_OK, style); };
    // A question, not a warning: it carries the program's icon.
    d.askYesNo = [](std::string_view text) { return showBox(text, MB_YESNO, kIconInformation) == IDYES; };
    d.openStatusPage = [](int port) {
        const std::wstring url = win::widen(fmt::format("http://127.0.0.1:{}", port));
        ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    return d;
}

}  // namespace qms
