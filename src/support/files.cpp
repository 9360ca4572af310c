// Whole-file reads and writes through std::filesystem paths, so Windows gets wide names.
#include "support/files.hpp"

#include "support/system.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "support/paths.hpp"

namespace qms {

std::error_code lastIoError() {
    return errno != 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

Result<std::string> readWholeFile(std::string_view path) {
    errno = 0;
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in) return std::unexpected(Error::onPath("open", path, lastIoError()));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(Error::onPath("read", path, lastIoError()));
    return content;
}

Status writeWholeFile(std::string_view path, std::string_view content) {
    errno = 0;
    std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(Error::onPath("open", path, lastIoError()));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return std::unexpected(Error::onPath("write", path, lastIoError()));
    return {};
}

Status writeFileAtomically(std::string_view path, std::string_view content) {
    const std::string temporary = std::string(path) + ".tmp";
    if (auto written = writeWholeFile(temporary, content); !written) return written;
    return sys::replaceFile(temporary, path);
}

}  // namespace qms
