// Location rules: one small function per place.
#include "entry/locations.hpp"

#include "entry/flags.hpp"
#include "support/paths.hpp"

namespace qms {

namespace {
constexpr std::string_view kAppFolder = "Quorvela Media Server";
}

std::string installDest() {
    return joinPath({sys::getEnv("LOCALAPPDATA"), kAppFolder, "quorvela-media-server.exe"});
}

std::string defaultVideosDir() {
    const std::string pub = sys::getEnv("PUBLIC");
    return pub.empty() ? std::string() : joinPath({pub, "Quorvela Videos"});
}

std::string userStateDir() {
    const std::string local = sys::getEnv("LOCALAPPDATA");
    return local.empty() ? sys::tempDir() : joinPath({local, kAppFolder});
}

std::string handshakePath(std::string_view fileName) {
    const std::string pub = sys::getEnv("PUBLIC");
    return pub.empty() ? joinPath({userStateDir(), fileName}) : joinPath({pub, kAppFolder, fileName});
}

std::string defaultLogDir() {
    const std::string data = sys::getEnv("ProgramData");
    return data.empty() ? sys::tempDir() : joinPath({data, "Quorvela", "ClinicServer", "logs"});
}

std::string resolveServeDir() { return flags().dir.empty() ? defaultVideosDir() : flags().dir; }

std::string stateDirPath() { return flags().statedir.empty() ? userStateDir() : flags().statedir; }

Result<sys::FilePtr> openLogFile(std::string_view folder) {
    if (auto made = sys::makeDirs(folder); !made) return std::unexpected(made.error());
    return sys::openAppend(joinPath({folder, kLogFileName}));
}

}  // namespace qms
