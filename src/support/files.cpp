// Whole-file reads and writes through std::filesystem paths, so Windows gets wide names.
#include "support/files.hpp"

#include "support/system.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/random_token.hpp"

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

Result<std::string> readSmallFile(std::string_view path, std::size_t limit) {
    errno = 0;
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in) return std::unexpected(Error::onPath("open", path, lastIoError()));
    std::string content(limit + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) return std::unexpected(Error::onPath("read", path, lastIoError()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > limit) {
        return std::unexpected(Error::onPath("read", path, std::make_error_code(std::errc::file_too_large)));
    }
    return content;
}

Status checkFolder(std::string_view path) {
    std::error_code ec;
    const auto status = std::filesystem::status(toPath(path), ec);
    if (ec) return std::unexpected(Error::onPath("stat", path, ec));
    if (std::filesystem::is_directory(status)) return {};
    return std::unexpected(Error(std::filesystem::exists(status) ? "not a folder" : "does not exist"));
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
    // A name taken already (by chance, or planted by someone who can write the folder) costs a
    // retry under another name, a few at most.
    Status written;
    std::string temporary;
    for (int attempt = 0; attempt < 4; ++attempt) {
        temporary = fmt::format("{}.{}.tmp", path, randomToken(6));
        written = sys::writeNewFile(temporary, content);
        if (written) break;
    }
    if (!written) return written;
    if (auto renamed = sys::replaceFile(temporary, path); !renamed) {
        std::error_code ignored;
        std::filesystem::remove(toPath(temporary), ignored);
        return renamed;
    }
    return {};
}

}  // namespace qms
