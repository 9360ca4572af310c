// A folder held open for a privileged step that works in a folder other accounts can write: every
// file operation goes through the handle of the folder that was checked, so a link, a junction or
// another folder put in place of its name afterwards changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace qms {

class HeldFolder {
public:
    // Opens the folder at `path` as itself. A link or junction at that name is refused, not
    // followed ("hold <path>: ..." with errc::too_many_symbolic_link_levels), and so is a file.
    // Windows also lets nobody rename or delete the folder while it is held.
    [[nodiscard]] static Result<HeldFolder> open(std::string_view path);

    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // Each `name` is one entry of the held folder (no separators: errc::invalid_argument). Errors
    // name the entry as "<path>/<name>" in the usual "op <path>: cause" form.

    // True when the entry is a symbolic link or, on Windows, any reparse point.
    [[nodiscard]] bool isLink(std::string_view name) const;
    // The entry's content when it is a plain file of at most `limit` bytes: a link is not followed
    // (errc::too_many_symbolic_link_levels), a larger file is errc::file_too_large, and anything
    // else (a folder, a pipe) is an error too, without waiting on it.
    [[nodiscard]] Result<std::string> readSmall(std::string_view name, std::size_t limit) const;
    // Writes `content` to a new entry under a name of its own ("<name>.<random>.tmp", created
    // exclusively) and renames it over `name`, replacing a file or link there, never writing
    // through it. The temporary entry is gone again whatever fails.
    [[nodiscard]] Status writeAtomically(std::string_view name, std::string_view content) const;
    // Removes the entry (a link itself, not what it points to): true when it did, false when
    // nothing was there.
    [[nodiscard]] Result<bool> remove(std::string_view name) const;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    HeldFolder(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void close();
    [[nodiscard]] std::string shown(std::string_view name) const;
    // Creates `name`, which must not exist in any form, and writes `content` to it.
    [[nodiscard]] Status writeNew(std::string_view name, std::string_view content) const;
    // Renames `from` over `to`, both entries of this folder.
    [[nodiscard]] Status replace(std::string_view from, std::string_view to) const;

    std::intptr_t handle_ = -1;
    std::string path_;
};

}  // namespace qms
