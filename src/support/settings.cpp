// The location rules: one line per place.
#include "support/settings.hpp"

#include "support/paths.hpp"
#include "support/system.hpp"

namespace qms {

namespace {
constexpr std::string_view kAppFolder = "Quorvela Media Server";
}

std::string Places::handshakePath(std::string_view fileName) const { return joinPath({handshakeFolder, fileName}); }

Places placesFrom(std::string_view localAppData, std::string_view publicFolder, std::string_view programData,
                  std::string_view tempFolder) {
    Places p;
    p.installDest = joinPath({localAppData, kAppFolder, "quorvela-media-server.exe"});
    p.defaultVideosDir = publicFolder.empty() ? std::string() : joinPath({publicFolder, "Quorvela Videos"});
    p.userStateDir = localAppData.empty() ? std::string(tempFolder) : joinPath({localAppData, kAppFolder});
    p.handshakeFolder = publicFolder.empty() ? p.userStateDir : joinPath({publicFolder, kAppFolder});
    p.defaultLogDir = programData.empty() ? std::string(tempFolder) : joinPath({programData, "Quorvela", "ClinicServer", "logs"});
    p.defaultLogLevels = programData.empty() ? 1 : 3;
    return p;
}

// The only place that reads the environment: every value is passed on from here.
Places placesFromEnvironment() {
    Places p = placesFrom(sys::getEnv("LOCALAPPDATA"), sys::getEnv("PUBLIC"), sys::getEnv("ProgramData"), sys::tempDir());
    if (std::string root = sys::getEnv("SystemRoot"); !root.empty()) p.systemRoot = std::move(root);
    p.userName = sys::getEnv("USERNAME");
    p.userDomain = sys::getEnv("USERDOMAIN");
    p.testClockFile = sys::getEnv("QMS_TEST_CLOCK_FILE");
    return p;
}

}  // namespace qms
