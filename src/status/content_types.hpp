// Content types of served files: a fixed table of media types, then the operating system's
// registered type for the extension, then application/octet-stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qms {

// The type for a file name, from its extension (the part from the last ".", lower-cased).
[[nodiscard]] std::string contentTypeFor(std::string_view fileName);

// The extension of any file name, lower case with its dot (".mp4"); "" when the name has none. The
// media probe judges every file of the folder with it, whatever its type.
[[nodiscard]] std::string fileExtension(std::string_view fileName);

// Whether a name asks for what a TV plays: its type (contentTypeFor) is a video, a picture or a
// sound. An icon is not: browsers ask every server for /favicon.ico.
[[nodiscard]] bool looksLikeMedia(std::string_view fileName);

// The operating system's type for a lower-case extension with its dot, if it has one registered
// (mime.types files on Linux, the registry on Windows).
[[nodiscard]] std::optional<std::string> osContentType(std::string_view extension);

}  // namespace qms
