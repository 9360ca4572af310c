// The way from a drive's root to a held folder, and the judgement of a walk along it: a folder on
// the way swapped for a link, a junction or another folder means the folder at the end is not the
// one that was checked, however plain it looks itself.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/paths.hpp"

namespace qms {

// What makes a file system object itself whatever its name: the device or volume and the file's
// number on it (st_dev and st_ino; the volume serial number and file index on Windows).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What one step of a walk found at its name, opened as itself (a link not followed).
enum class StepKind {
    folder,   // a plain folder: the walk goes on below it
    link,     // a symbolic link, a junction or a mounted folder: something that names another place
    other,    // a file, a device: nothing to walk into
    missing,  // nothing by that name
    failed,   // it could not be opened or examined (`cause` says why)
};

struct StepSeen {
    StepKind kind = StepKind::failed;
    FileIdentity identity;  // for a folder
    std::error_code cause;  // for a failed step
};

// The served folder's way from its root, recorded once when the folder is first held: the real
// path of its parent (with every link that was on the way then resolved, once) and which folder
// each step was. Later walks go along the recorded names, following no link, so a link that
// appears on the way afterwards is seen, not followed.
struct FolderRoute {
    std::string root;                   // where each walk starts: "/", "\\?\C:\", "\\?\UNC\host\share\"
    std::vector<std::string> names;     // the folders below the root, down to the parent
    std::vector<FileIdentity> folders;  // what the root and then each name were, once recorded
    std::string leaf;                   // the held folder's own name in its parent
};

// How a walk along a route ended.
enum class RouteVerdict {
    intact,       // every step is the folder it was
    link,         // a step is now a link or junction
    otherFolder,  // a step is now a folder other than the one recorded
    gone,         // a step is missing, or is no folder at all
    failed,       // a step could not be looked at
};

struct RouteCheck {
    RouteVerdict verdict = RouteVerdict::intact;
    std::size_t step = 0;   // the first step that is not as recorded: 0 the root, n the nth name
    std::error_code cause;  // for `failed`
};

// Judges the steps of a walk (the root's first, then each name's, as far as the walk got) against
// the route: the first step that is not the folder recorded decides. A walk that stopped short
// of the parent without saying why counts as a failed step.
[[nodiscard]] RouteCheck judgeRoute(const FolderRoute& route, std::span<const StepSeen> seen);

// The real path of a step: the root with the names up to and including step `step` (0: the root).
[[nodiscard]] std::string stepPath(const FolderRoute& route, std::size_t step, PathStyle style = kNativePathStyle);

// The real path of the route's parent folder (every name), as stepPath gives it.
[[nodiscard]] inline std::string parentPath(const FolderRoute& route, PathStyle style = kNativePathStyle) {
    return stepPath(route, route.names.size(), style);
}

// True when `given` (a path as staff wrote it, absolute and clean) and `real` (as realFolderPath
// gives it) name the folder in the same words: on Windows the "\\?\" prefix the system puts on a
// real path is no difference, and neither is letter case (the names of a real path are in the
// case they were created in). False means a link or a short 8.3 name was resolved on the way.
[[nodiscard]] bool sameFolderPath(std::string_view given, std::string_view real, PathStyle style = kNativePathStyle);

// Why nothing of `servedPath` is served, in staff's words, for a check that is not intact.
[[nodiscard]] std::string routeProblem(const FolderRoute& route, const RouteCheck& check, std::string_view servedPath,
                                       PathStyle style = kNativePathStyle);

// An absolute, clean path cut into the folder that holds it and its last name, with the
// separator kept when that folder is a root ("/", "C:\"). Nothing for a root itself, which has
// no folder above it to be swapped.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> splitLeaf(std::string_view path,
                                                                           PathStyle style = kNativePathStyle);

// A route's root and names from the real path of the parent folder as the system gives it ("/a/b";
// on Windows "\\?\C:\a\b", "\\?\UNC\host\share\a" or "C:\a"), with `leaf` and no identities yet.
// Errors: "route <path>: invalid argument" for a path of any other shape.
[[nodiscard]] Result<FolderRoute> routeFromRealPath(std::string_view realParent, std::string leaf,
                                                    PathStyle style = kNativePathStyle);

// What a step opened as itself on Windows is, from its attributes and reparse tag
// (FILE_ATTRIBUTE_TAG_INFO): a reparse point whose tag has the name-surrogate bit (a junction, a
// symbolic link, a mounted folder) is a link; another reparse point on a folder (a cloud-files
// placeholder, say) is the folder itself, which a filter only fills in.
[[nodiscard]] StepKind windowsStepKind(std::uint32_t attributes, std::uint32_t reparseTag);
// What a step that Windows would not open is, from the error (a Win32 code): nothing there, a
// file where a folder was asked for, or a failure.
[[nodiscard]] StepKind windowsStepKindOfError(std::uint32_t error);

}  // namespace qms
