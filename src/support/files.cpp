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
#include "support/text.hpp"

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

Result<DiskSpace> diskSpace(std::string_view path) {
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(toPath(path), ec);
    if (ec) return std::unexpected(Error::onPath("disk space", path, ec));
    return DiskSpace{space.available, space.capacity};
}

Status checkFolder(std::string_view path) {
    std::error_code ec;
    const auto status = std::filesystem::status(toPath(path), ec);
    if (ec) return std::unexpected(Error::onPath("stat", path, ec));
    if (std::filesystem::is_directory(status)) return {};
    return std::unexpected(Error(std::filesystem::exists(status) ? "not a folder" : "does not exist"));
}

Error folderRefusal(std::string_view path, std::string_view what, const Error& cause) {
    return Error(fmt::format("directory {} is not {} ({})", quoteText(path), what, cause.message()), cause.code());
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

namespace {

// Creates a new file under the first name `nameFor` gives that is free, and gives that name. A name
// taken already (by chance, or planted by someone who can write the folder) costs a retry under
// another random part, a few at most.
Result<std::string> writeUnderFreshName(const std::function<std::string(std::string_view random)>& nameFor,
                                        std::string_view content) {
    Status written;
    std::string name;
    for (int attempt = 0; attempt < 4; ++attempt) {
        name = nameFor(randomToken(6));
        written = sys::writeNewFile(name, content);
        if (written) return name;
    }
    return std::unexpected(written.error());
}

}  // namespace

Status writeFileAtomically(std::string_view path, std::string_view content) {
    auto temporary = writeUnderFreshName([&](std::string_view random) { return fmt::format("{}.{}.tmp", path, random); },
                                         content);
    if (!temporary) return std::unexpected(temporary.error());
    if (auto renamed = sys::replaceFile(*temporary, path); !renamed) {
        std::error_code ignored;
        std::filesystem::remove(toPath(*temporary), ignored);
        return renamed;
    }
    return {};
}

Result<std::string> writeTemporaryFile(std::string_view pattern, std::string_view content) {
    const auto star = pattern.find('*');
    const std::string_view before = pattern.substr(0, star);
    const std::string_view after = star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
    const std::string folder = sys::tempDir();
    return writeUnderFreshName(
        [&](std::string_view random) { return joinPath({folder, fmt::format("{}{}{}", before, random, after)}); }, content);
}

Result<bool> removeEntry(std::string_view path) {
    std::error_code ec;
    const bool removed = std::filesystem::remove(toPath(path), ec);
    if (ec) return std::unexpected(Error::onPath("remove", path, ec));
    return removed;
}

FileOperations systemFileOperations() {
    return {sys::makeDirs, removeEntry, writeTemporaryFile, sys::absolutePath, checkFolder};
}

}  // namespace qms
