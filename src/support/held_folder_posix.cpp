// Holding a folder on Linux: a descriptor of the folder itself, reached again through /proc.
#include "support/held_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/format.hpp"

namespace qms {

Result<HeldFolder> HeldFolder::open(std::string_view path) {
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // O_NOFOLLOW with O_DIRECTORY gives ENOTDIR for a link on Linux; say what it is.
        std::error_code code(errno, std::generic_category());
        struct stat st {};
        if (::lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            code = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
        return std::unexpected(Error::onPath("hold", path, code));
    }
    return HeldFolder(fd, fmt::format("/proc/self/fd/{}", fd));
}

void HeldFolder::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace qms
