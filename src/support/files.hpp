// Whole-file reads and writes with UTF-8 paths, the way the small state files are handled.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace qms {

// The error behind the last failed file-stream operation on this thread (errno where the library
// set it, else a generic I/O error). Clear errno before the operation.
[[nodiscard]] std::error_code lastIoError();

// The file's whole content.
[[nodiscard]] Result<std::string> readWholeFile(std::string_view path);
// Creates or truncates the file (mode 0644) and writes `content` in place.
[[nodiscard]] Status writeWholeFile(std::string_view path, std::string_view content);

// Writes `content` to "<path>.tmp" and renames it over `path`, so that a reader that opens the
// file as soon as it exists never sees it half written.
[[nodiscard]] Status writeFileAtomically(std::string_view path, std::string_view content);

}  // namespace qms
