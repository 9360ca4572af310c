// Opening served files on POSIX systems.
#include "server/served_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/paths.hpp"

namespace qms {

Result<std::shared_ptr<ServedFile>> ServedFile::open(const HeldFolder& folder, std::string_view name) {
    auto fd = folder.openForReading(name, false);
    if (!fd) return std::unexpected(fd.error());
    return std::shared_ptr<ServedFile>(new ServedFile(*fd));
}

ServedFile::~ServedFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::intptr_t ServedFile::releaseHandle() {
    std::intptr_t h = handle_;
    handle_ = -1;
    return h;
}

Result<std::size_t> ServedFile::readAt(std::uint64_t offset, std::span<char> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(static_cast<int>(handle_), out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::onPath("read", "", {errno, std::generic_category()}));
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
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
