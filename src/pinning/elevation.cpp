// The portable part of elevation: the argument line and the wait for the result file.
#include "pinning/elevation.hpp"

#include <filesystem>

#include "process/command_line.hpp"
#include "pinning/net_setup.hpp"
#include "support/files.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/text.hpp"

namespace qms {

std::vector<std::string> quoteArgs(const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const std::string& a : arguments) out.push_back(quoteWindowsArgument(a, Enclose::blankOrQuote));
    return out;
}

bool resultCarriesToken(std::string_view resultPath, std::string_view token) {
    // A result is a few lines; a larger file is not one.
    auto text = readSmallFile(resultPath, 64 * 1024);
    return text && resultTextCarriesToken(*text, token);
}

Status elevateSelfWith(std::string_view executable, std::string_view resultPath, const std::vector<std::string>& arguments,
                       std::string_view token, const ElevatedStart& start, const Clock& clock) {
    const std::string line = join(quoteArgs(arguments), " ");
    // The system takes these as NUL-terminated texts: a NUL inside would cut them short.
    if (executable.find('\0') != std::string_view::npos || line.find('\0') != std::string::npos) {
        return std::unexpected(Error::fromCode(std::make_error_code(std::errc::invalid_argument)));
    }
    std::error_code ignored;
    std::filesystem::remove(toPath(resultPath), ignored);  // only a new file counts as an answer
    // A folder at the result's name (an empty one is gone now) would keep any answer from landing:
    // say so now rather than after the whole wait.
    if (std::filesystem::symlink_status(toPath(resultPath), ignored).type() == std::filesystem::file_type::directory) {
        return std::unexpected(Error(fmt::format("a folder stands where the setup's result file goes ({}); remove it and "
                                                 "try again",
                                                 resultPath)));
    }
    if (auto started = start(executable, line); !started) {
        if (started.error().code().value() == kPromptDeclined) {
            return std::unexpected(Error("the administrator prompt was declined"));
        }
        return std::unexpected(Error::wrap("the administrator prompt failed", started.error()));
    }
    const auto deadline = clock.now() + kElevatedSetupWait;
    while (clock.now() < deadline) {
        if (resultCarriesToken(resultPath, token)) return {};
        clock.sleep(kElevatedSetupPoll);
    }
    return std::unexpected(Error("the elevated setup did not report back (was the administrator prompt declined?)"));
}

}  // namespace qms
