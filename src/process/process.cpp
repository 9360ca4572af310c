// The portable parts of the process helpers.
#include "process/process.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "process/command_line.hpp"
#include "support/files.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"

namespace qms {

std::vector<std::string> killStrayArguments(std::string_view imageName, std::uint32_t ownPid) {
    return {"/F", "/IM", std::string(imageName), "/FI", fmt::format("PID ne {}", ownPid)};
}

void killStrays(std::string_view systemRoot) {
    for (std::string_view image : {"quorvela-media-server.exe", "quorvela-media-server-console.exe"}) {
        (void)runHidden(system32(systemRoot, "taskkill.exe"), killStrayArguments(image, sys::processId()));
    }
}

Status copyFile(std::string_view source, std::string_view destination) {
    namespace fs = std::filesystem;
    errno = 0;
    std::ifstream in(toPath(source), std::ios::binary);
    if (!in) return std::unexpected(Error::onPath("open", source, lastIoError()));
    errno = 0;
    std::ofstream out(toPath(destination), std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(Error::onPath("open", destination, lastIoError()));
    std::error_code ignored;
    fs::permissions(toPath(destination), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec,
                    ignored);
    // A loop rather than `out << in.rdbuf()`, which flags an empty source as a failed write.
    char chunk[64 * 1024];
    while (in) {
        errno = 0;
        in.read(chunk, sizeof chunk);
        if (in.bad()) return std::unexpected(Error::onPath("read", source, lastIoError()));
        if (in.gcount() > 0 && !out.write(chunk, in.gcount())) {
            return std::unexpected(Error::onPath("write", destination, lastIoError()));
        }
    }
    out.close();
    if (!out) return std::unexpected(Error::onPath("close", destination, lastIoError()));
    return {};
}

}  // namespace qms
