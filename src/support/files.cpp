// Whole-file reads and writes through std::filesystem paths, so Windows gets wide names.
#include "support/files.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "support/paths.hpp"

namespace qms {

namespace {
std::error_code lastStreamError() {
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}
}  // namespace

Result<std::string> readWholeFile(std::string_view path) {
    errno = 0;
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in) return std::unexpected(Error::onPath("open", path, lastStreamError()));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(Error::onPath("read", path, lastStreamError()));
    return content;
}

Status writeWholeFile(std::string_view path, std::string_view content) {
    errno = 0;
    std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(Error::onPath("open", path, lastStreamError()));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return std::unexpected(Error::onPath("write", path, lastStreamError()));
    return {};
}

}  // namespace qms
