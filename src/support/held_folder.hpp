// A folder held open for a privileged step that works in a folder other accounts can write: every
// file operation goes through the handle of the folder that was checked, so a link, a junction or
// another folder put in place of its name afterwards changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/folder_route.hpp"
#include "support/folder_trust.hpp"
#include "support/system.hpp"

namespace qms {

// One entry of a held folder as the folder itself lists it; a link is never followed.
struct FolderEntry {
    std::string name;
    // A plain file: not a link, junction, folder, pipe or device. On Windows a reparse point that
    // stands for no other name (a deduplicated or compressed file, a cloud placeholder) is plain.
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modifiedUnix = 0;  // seconds
};

// A plain file opened through a held folder, for positioned reads of exactly what is asked (no
// buffering: what the reader asks for is what the process reads). Not thread-safe to move; reads
// may come from any thread.
class HeldFile {
public:
    explicit HeldFile(std::intptr_t handle) : handle_(handle) {}
    HeldFile(HeldFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    HeldFile& operator=(HeldFile&&) = delete;
    HeldFile(const HeldFile&) = delete;
    ~HeldFile();

    // Up to out.size() bytes from `offset`; short only at the end of the file.
    [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, std::span<char> out) const;
    [[nodiscard]] Result<std::uint64_t> size() const;

private:
    std::intptr_t handle_;
};

struct RouteWalk;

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
    // `windowsSecurity`, when given, is the new entry's own security descriptor on Windows (SDDL),
    // instead of what it would inherit from the folder, from the moment it is created; POSIX
    // files are made 0644 whatever it says. A read-only file in the way is replaced too.
    [[nodiscard]] Status writeAtomically(std::string_view name, std::string_view content,
                                         std::string_view windowsSecurity = {}) const;
    // Removes the entry (a link itself, not what it points to): true when it did, false when
    // nothing was there. A read-only file is removed too, on Windows as POSIX removes one. Under
    // Wine, which would remove what a link to a file points to, such a link is refused
    // (errc::too_many_symbolic_link_levels).
    [[nodiscard]] Result<bool> remove(std::string_view name) const;
    // Renames the entry `from`, a file or a link (Windows renames no folder this way), to `to`,
    // both of this folder, in one step; the entry itself moves, not what a link points to (under
    // Wine such a link is refused, as remove refuses it). Without `replaceExisting` anything at
    // `to`, a dangling link included, refuses the rename and stays as it is; with it a file or
    // link there is replaced (a read-only file too). Errors read "rename <path>/<from>: cause".
    [[nodiscard]] Status rename(std::string_view from, std::string_view to, bool replaceExisting) const;
    // The entry as it is now, examined as itself (a link is not followed): nothing when no entry
    // has the name. `regular` only for a plain file (not a link or other reparse point, folder,
    // pipe or device), whose size is the file's own at this moment: Windows asks the file through
    // a handle that stands in no other use's way (a rename included), since a folder's listing
    // can be behind a file that another handle appends to. Errors read "stat <path>/<name>: cause".
    // Wine 8 shows a link to nothing, made on its Unix side, as nothing: there it is "no entry".
    [[nodiscard]] Result<std::optional<FolderEntry>> examine(std::string_view name) const;
    // Opens the plain file `name` for appending, creating it when no entry has the name (0644 on
    // POSIX; on Windows with the folder's inherited security); never truncated. Refused: a link or
    // junction at the name, dangling or not (errc::too_many_symbolic_link_levels: nothing is
    // created where it points), a folder, pipe or device (errc::invalid_argument, without waiting
    // on a pipe), and a file that has other names too, a hard link (errc::too_many_links), whose
    // other name may be a file anywhere on the volume. Every write lands at the file's end. On
    // Windows the handle shares reading, writing and deleting, so that this process's own rename
    // of the open file is not refused because of it. Errors read "open <path>/<name>: cause".
    [[nodiscard]] Result<sys::FilePtr> openForAppending(std::string_view name) const;

    // Every entry but "." and "..", read through the handle ("read <path>: cause").
    [[nodiscard]] Result<std::vector<FolderEntry>> list() const;
    // Opens the entry for reading, never through a link or junction at its name
    // (errc::too_many_symbolic_link_levels) and without waiting on a pipe; `overlapped` asks
    // Windows for a handle of asynchronous reads. Gives the platform handle (a descriptor, a
    // HANDLE), which the caller then owns and closes. A file this process may not read fails with
    // errc::permission_denied (generic category) on every platform; on Windows, a file with more
    // than one name (a hard link, as the opened handle counts them) with errc::too_many_links, and
    // a reparse point that stands for no other name (deduplicated, compressed, a cloud
    // placeholder) opens as the plain file it is.
    [[nodiscard]] Result<std::intptr_t> openForReading(std::string_view name, bool overlapped) const;
    // The same, as a file to read here.
    [[nodiscard]] Result<HeldFile> openFile(std::string_view name) const {
        auto handle = openForReading(name, false);
        if (!handle) return std::unexpected(handle.error());
        return HeldFile(*handle);
    }
    // True while `path`, examined as itself (a link not followed), is still this very folder.
    [[nodiscard]] bool isStillAt(std::string_view path) const;
    // Which folder this is, whatever its name now.
    [[nodiscard]] Result<FileIdentity> identity() const;

    // Walks `route` from its root, each step opened as itself below the one before (a link is
    // never followed: the walk stops at one, and at anything but a folder), and holds the folder
    // named route.leaf in the last one as `open` holds a folder, errors naming it `shown`. The
    // steps are only what was found; the caller judges them (judgeRoute) before it trusts the leaf.
    [[nodiscard]] static RouteWalk walk(const FolderRoute& route, std::string_view shown);

    [[nodiscard]] const std::string& path() const { return path_; }

    // A volume's root ("/", "C:\", "\\?\UNC\host\share\"), opened as passFolder opens a level, to walk
    // down from. Whatever Wine says of a drive letter's root (it shows each as a link), a root is
    // taken as the folder it opens as.
    [[nodiscard]] static Result<HeldFolder> openRoot(std::string_view root);
    // Holds the folder `name` of this one as `open` holds a folder, errors naming it `shown` (its
    // path, which Wine's by-name look at a link needs): a link or junction there is refused
    // (errc::too_many_symbolic_link_levels), and nothing there is errc::no_such_file_or_directory.
    [[nodiscard]] Result<HeldFolder> holdFolder(std::string_view name, std::string_view shown) const;
    // As holdFolder, but only to go on below it (passFolder, holdFolder, makeFolder, facts): opened
    // with no right to list or read it (O_PATH; FILE_TRAVERSE on Windows, shared in every way), as
    // the system itself passes through a folder on the way to another.
    [[nodiscard]] Result<HeldFolder> passFolder(std::string_view name, std::string_view shown) const;
    // Makes the folder `name` in this one and holds it. Anything already at the name, a link
    // included, is errc::file_exists. On Windows the folder has the security descriptor
    // `windowsSecurity` (SDDL) from the moment it exists, or what it inherits when that is empty;
    // on POSIX it is 0755 whatever the umask.
    [[nodiscard]] Result<HeldFolder> makeFolder(std::string_view name, std::string_view shown,
                                                std::string_view windowsSecurity) const;
    // Who owns the folder and who may change it, read through the handle, never by its name
    // (errors: "read the permissions of <path>: cause"). `link` is false: a held folder is none.
    [[nodiscard]] Result<FolderFacts> facts() const;

private:
    HeldFolder(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    // Holds the folder `name` below the open folder `parent` as `open` holds one.
    [[nodiscard]] static Result<HeldFolder> holdBelow(std::intptr_t parent, std::string_view name, std::string_view shown);
    void close();
    [[nodiscard]] std::string shown(std::string_view name) const;
    // Creates `name`, which must not exist in any form, and writes `content` to it.
    [[nodiscard]] Status writeNew(std::string_view name, std::string_view content, std::string_view windowsSecurity) const;

    std::intptr_t handle_ = -1;
    std::string path_;
};

// What a walk along a route found.
struct RouteWalk {
    std::vector<StepSeen> steps;  // the root's, then each name's, as far as each was a folder
    Result<HeldFolder> leaf;      // the folder at the route's end; an error when the walk stopped short
};

// The path of the folder that holds `path`, with every link on it resolved (the system's real
// path: realpath, or GetFinalPathNameByHandle on Windows). Errors: "resolve <path>: cause".
[[nodiscard]] Result<std::string> realFolderPath(std::string_view path);

// The route to the folder at `path` (absolute and clean) as it is now: the real path of its
// parent and which folder each step of it is. Nothing for a root, which has no way to it;
// errors when the parent cannot be resolved or walked ("route <path>: cause").
[[nodiscard]] Result<std::optional<FolderRoute>> recordRoute(std::string_view path);

}  // namespace qms
