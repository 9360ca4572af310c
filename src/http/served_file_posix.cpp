// Opening served files on POSIX systems.
#include "http/served_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/paths.hpp"
#include "support/system.hpp"

namespace qms {

Result<std::shared_ptr<ServedFile>> ServedFile::open(const HeldFolder& folder, std::string_view name) {
    auto fd = folder.openForReading(name, false);
    if (!fd) return std::unexpected(fd.error());
    return std::shared_ptr<ServedFile>(new ServedFile(*fd));
}

ServedFile::~ServedFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<FileFacts> ServedFile::facts() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        return std::unexpected(Error::onPath("stat", "", {errno, std::generic_category()}));
    }
    return FileFacts{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime),
                     S_ISREG(st.st_mode)};
}

}  // namespace qms
