// How the one-shot actions talk to people: modal message boxes captioned "Quorvela Media Server"
// and opening the setup page in the browser. One replaceable seam, bound at start-up to Windows
// dialogs (or to lines on standard error elsewhere), so tests can script the answers.
#pragma once

#include <functional>
#include <string_view>

namespace qms {

inline constexpr std::string_view kDialogCaption = "Quorvela Media Server";
// The message box styles in use: failures, warnings, success.
inline constexpr unsigned kIconError = 16;
inline constexpr unsigned kIconWarning = 48;
inline constexpr unsigned kIconInformation = 64;

struct Dialogs {
    // Shows the text with the style (16 error, 48 warning, 64 information); returns when closed.
    std::function<void(std::string_view text, unsigned style)> alert;
    // Yes/No question; true only for Yes. A box that cannot be shown counts as No.
    std::function<bool(std::string_view text)> askYesNo;
    // Opens "http://127.0.0.1:<port>" in the default browser; failures are ignored.
    std::function<void(int port)> openStatusPage;
};

// The process-wide seam; bindPlatformDialogs fills it with this platform's implementation.
[[nodiscard]] Dialogs& dialogs();
void bindPlatformDialogs();

}  // namespace qms
