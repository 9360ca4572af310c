// Path text as the program handles it: UTF-8 strings, joined and cleaned by the platform's rules,
// converted to std::filesystem paths only at the edge.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/platform.hpp"

namespace qms {

enum class PathStyle { posix, windows };

inline constexpr PathStyle kNativePathStyle = kIsWindows ? PathStyle::windows : PathStyle::posix;

// Lexically cleans a path: doubled separators, "." and ".." segments go; on Windows "/" becomes
// "\" and a drive or UNC volume is kept. An empty path gives ".".
[[nodiscard]] std::string cleanPath(std::string_view path, PathStyle style = kNativePathStyle);

// Joins the non-empty parts with the separator and cleans the result; all parts empty gives "".
[[nodiscard]] std::string joinPath(std::initializer_list<std::string_view> parts,
                                   PathStyle style = kNativePathStyle);

// The folder that holds `path`: everything before its last separator ("/" or "\\"), or "." when
// it has none.
[[nodiscard]] std::string parentFolder(std::string_view path);

[[nodiscard]] bool isAbsolutePath(std::string_view path, PathStyle style = kNativePathStyle);
// Absolute and on this machine: "/..." on POSIX; on Windows a drive letter and a separator, never
// a network share ("\\host\share") or a device path ("\\?\...", "\\.\...").
[[nodiscard]] bool isLocalAbsolutePath(std::string_view path, PathStyle style = kNativePathStyle);

// UTF-8 text to a filesystem path and back; on Windows this is where UTF-16 comes in.
[[nodiscard]] std::filesystem::path toPath(std::string_view utf8);
[[nodiscard]] std::string fromPath(const std::filesystem::path& path);

}  // namespace qms
