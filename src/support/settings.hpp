// The values every action works with, decided once at start-up and passed down: the well-known
// folders (`Places`, from the environment) and what this run was asked for with its defaults
// applied (`Settings`). Nothing below the entry reads a flag or an environment variable for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qms {

inline constexpr std::int64_t kDefaultPort = 9111;
inline constexpr std::string_view kDefaultBind = "0.0.0.0";

struct Places {
    // %LOCALAPPDATA%\Quorvela Media Server\quorvela-media-server.exe (relative when the variable
    // is empty).
    std::string installDest;
    // %PUBLIC%\Quorvela Videos, or "" when PUBLIC is empty: there is then no default folder.
    std::string defaultVideosDir;
    // %LOCALAPPDATA%\Quorvela Media Server, or the temporary folder itself.
    std::string userStateDir;
    // Where the installer and its elevated copy leave files for each other:
    // %PUBLIC%\Quorvela Media Server, else userStateDir.
    std::string handshakeFolder;
    // %ProgramData%\Quorvela\ClinicServer\logs, or the temporary folder itself.
    std::string defaultLogDir;
    // How many of defaultLogDir's last folders are this program's own, made by it with its own
    // permissions and judged when they exist: the three below %ProgramData%, or the temporary
    // folder itself. Every account may make folders in %ProgramData%, so the system account must
    // not write along a way another account laid.
    std::size_t defaultLogLevels = 1;
    // %SystemRoot%, or C:\Windows when it is not set: the system tools are taken from its System32.
    std::string systemRoot = "C:\\Windows";
    // %USERNAME% and %USERDOMAIN% (either may be empty): the signed-in user the task runs as.
    std::string userName, userDomain;
    // QMS_TEST_CLOCK_FILE, a test hook: a file whose number of seconds the TVs' activity clock
    // runs ahead by (""; not set in the product).
    std::string testClockFile;

    // handshakeFolder joined with `fileName`.
    [[nodiscard]] std::string handshakePath(std::string_view fileName) const;
};

// The places for these variable values (any of them may be empty); `tempFolder` is never empty.
[[nodiscard]] Places placesFrom(std::string_view localAppData, std::string_view publicFolder,
                                std::string_view programData, std::string_view tempFolder);
// The places from this process's environment and temporary folder.
[[nodiscard]] Places placesFromEnvironment();

struct Settings {
    Places places;
    // -dir, else places.defaultVideosDir; "" when neither names a folder.
    std::string serveDir;
    // -port, else 9111.
    std::int64_t port = kDefaultPort;
    // -bind, else every IPv4 address.
    std::string bind{kDefaultBind};
    // -statedir, else places.userStateDir.
    std::string stateDir;
    // -logdir as given; "" when it was not. The elevated network setup is handed it as it is.
    std::string logDir;
    // Where the installed server (-run) writes its log: -logdir, else places.defaultLogDir.
    std::string runLogDir;
    bool noPin = false;
};

}  // namespace qms
