// Starting this program again through the administrator prompt and waiting for the elevated copy
// to report back through its result file.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "support/error.hpp"

namespace qms {

inline constexpr std::chrono::minutes kElevatedSetupWait{4};
inline constexpr std::chrono::milliseconds kElevatedSetupPoll{500};
// ERROR_CANCELLED: the person said no at the administrator prompt.
inline constexpr int kPromptDeclined = 1223;

// Each argument made safe for the elevated process's command line: enclosed in double quotes
// when it is empty or holds a blank, a tab or a double quote, inner quotes escaped, and the
// backslashes before a quote or the closing quote doubled (so "C:\Clinic Data\" stays one
// argument). Other arguments pass unchanged.
[[nodiscard]] std::vector<std::string> quoteArgs(const std::vector<std::string>& arguments);

// Starts `executable` elevated with the argument line and returns at once. A declined prompt is
// an error carrying the code kPromptDeclined. Windows: ShellExecuteW with the verb "runas".
using ElevatedStart = std::function<Status(std::string_view executable, std::string_view argumentLine)>;
[[nodiscard]] ElevatedStart platformElevatedStart();

// Deletes an old result file, starts the program elevated through `start`, and waits on `clock` (up to 4 minutes, looking
// every 0.5 s) for a result file that carries `token` on a line of its own ("token=..."): the
// handshake folder is open to every account, so a file there proves nothing by existing. Errors:
// "the administrator prompt was declined", "the administrator prompt failed: ...", "the elevated
// setup did not report back (was the administrator prompt declined?)". The elevated process's
// exit status is never looked at.
[[nodiscard]] Status elevateSelfWith(std::string_view executable, std::string_view resultPath,
                                     const std::vector<std::string>& arguments, std::string_view token,
                                     const ElevatedStart& start, const Clock& clock);

// True when the result file at `resultPath` can be read and holds the line "token=<token>".
[[nodiscard]] bool resultCarriesToken(std::string_view resultPath, std::string_view token);

}  // namespace qms
