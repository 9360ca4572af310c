// The fixed media-type table, consulted before the operating system's.
#include "status/content_types.hpp"

#include <array>
#include <utility>

#include "support/text.hpp"

namespace qms {

namespace {
// ".ogg" is a video type here: the folder holds what the TVs play.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kContentTypes = {{
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogg", "video/ogg"},
    {".ogv", "video/ogg"},
    {".mov", "video/quicktime"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
}};
}  // namespace

std::string fileExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == fileName.size()) return {};
    return asciiLower(fileName.substr(dot));
}

std::string contentTypeFor(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string ext = asciiLower(fileName.substr(dot));
    for (const auto& [known, type] : kContentTypes) {
        if (ext == known) return std::string(type);
    }
    if (auto type = osContentType(ext)) return *type;
    return "application/octet-stream";
}

bool looksLikeMedia(std::string_view fileName) {
    const std::string type = contentTypeFor(fileName);
    if (type == "image/x-icon" || type == "image/vnd.microsoft.icon") return false;
    return type.starts_with("video/") || type.starts_with("audio/") || type.starts_with("image/");
}

}  // namespace qms
