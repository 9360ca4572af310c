// Every well-known place on disk, computed from environment variables and flags. Nothing here
// creates anything except openLogFile.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/system.hpp"

namespace qms {

// %LOCALAPPDATA%\Quorvela Media Server\quorvela-media-server.exe (relative when the variable is empty).
[[nodiscard]] std::string installDest();
// %PUBLIC%\Quorvela Videos, or "" when PUBLIC is empty: there is then no default folder.
[[nodiscard]] std::string defaultVideosDir();
// %LOCALAPPDATA%\Quorvela Media Server, or the temporary folder itself.
[[nodiscard]] std::string userStateDir();
// The handshake folder (%PUBLIC%\Quorvela Media Server, else userStateDir) joined with `fileName`.
[[nodiscard]] std::string handshakePath(std::string_view fileName);
// %ProgramData%\Quorvela\ClinicServer\logs, or the temporary folder itself.
[[nodiscard]] std::string defaultLogDir();
// -dir if set, else defaultVideosDir().
[[nodiscard]] std::string resolveServeDir();
// -statedir if set, else userStateDir().
[[nodiscard]] std::string stateDirPath();

inline constexpr std::string_view kLogFileName = "media-server.log";

// Creates `folder` with its parents and opens media-server.log in it for appending (0644).
// Errors of either step come back unchanged; nothing is opened after a failed folder creation.
[[nodiscard]] Result<sys::FilePtr> openLogFile(std::string_view folder);

}  // namespace qms
