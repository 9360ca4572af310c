// A folder held open for a privileged step that works in a folder other accounts can write: while
// it is held, its name cannot be made to lead somewhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace qms {

class HeldFolder {
public:
    // Opens the folder at `path` as itself. A link or junction at that name is refused, not
    // followed ("hold <path>: ..." with errc::too_many_symbolic_link_levels), and so is a file.
    // Linux: a descriptor opened with O_NOFOLLOW. Windows: a handle opened on the folder's own
    // entry (reparse points not followed) that lets nobody rename or delete it while it is held.
    [[nodiscard]] static Result<HeldFolder> open(std::string_view path);

    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // The path of the entry `name` inside the held folder, for the ordinary file functions: it
    // reaches this folder even when another folder or a link has been put in place of its name
    // meanwhile (Linux: through /proc/self/fd; Windows: the name cannot be replaced while held).
    [[nodiscard]] std::string entryPath(std::string_view name) const;

private:
    HeldFolder(std::intptr_t handle, std::string base) : handle_(handle), base_(std::move(base)) {}
    void close();

    std::intptr_t handle_ = -1;
    std::string base_;
};

}  // namespace qms
