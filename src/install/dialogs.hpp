// How the one-shot actions talk to people: modal message boxes captioned "Quorvela Media Server"
// and opening the setup page in the browser. A value of replaceable functions: main takes this
// platform's (Windows dialogs, or lines on standard error elsewhere) and hands them down; tests
// script the answers.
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

// This platform's dialogs.
[[nodiscard]] Dialogs platformDialogs();

}  // namespace qms
