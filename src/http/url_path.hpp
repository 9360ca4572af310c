// URL path handling: percent-decoding of request paths, the canonical form the router insists on,
// and escaping for Location headers and for file-name segments in links.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qms {

// Percent-encodes every byte of `text` but ASCII letters, digits and the ASCII characters in
// `keep` (as %XX, upper-case hex).
[[nodiscard]] std::string escapeExcept(std::string_view text, std::string_view keep);

// Percent-decodes a request path; nothing when a "%" is not followed by two hex digits.
[[nodiscard]] std::optional<std::string> decodePath(std::string_view escaped);

// The canonical form: leading "/", no "." or ".." segments, no doubled slashes; a trailing slash
// is kept.
[[nodiscard]] std::string cleanUrlPath(std::string_view path);

// Escapes one path segment: A-Z a-z 0-9 - _ . ~ $ & + : = @ stay, every other byte of the UTF-8
// text becomes %XX (upper-case hex).
[[nodiscard]] std::string escapePathSegment(std::string_view segment);

// Escapes a whole path for a Location header: as a segment, but "/", "," and ";" stay.
[[nodiscard]] std::string escapePath(std::string_view path);

}  // namespace qms
