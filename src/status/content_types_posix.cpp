// The system's content types on Linux: the mime.types files, read once on first use.
#include "status/content_types.hpp"

#include <fstream>
#include <sstream>
#include <unordered_map>

#include "support/text.hpp"

namespace qms {

namespace {

std::unordered_map<std::string, std::string> loadMimeTypes() {
    std::unordered_map<std::string, std::string> types;
    for (const char* file : {"/etc/mime.types", "/etc/apache2/mime.types", "/etc/apache/mime.types",
                             "/etc/httpd/conf/mime.types"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
            std::istringstream words(line);
            std::string type, ext;
            if (!(words >> type)) continue;
            // Text types are served as UTF-8 unless the file says otherwise.
            if (type.starts_with("text/") && type.find("charset") == std::string::npos) type += "; charset=utf-8";
            while (words >> ext) types.try_emplace("." + asciiLower(ext), type);
        }
    }
    return types;
}

}  // namespace

std::optional<std::string> osContentType(std::string_view extension) {
    // A static on purpose: the table mirrors a system file that is the same for the whole
    // process, is read once on first use (thread-safe), and is only read afterwards, as the
    // Windows registry's answers are; no caller needs another table, and tests check the
    // lookups that do not depend on it.
    static const std::unordered_map<std::string, std::string> types = loadMimeTypes();
    if (auto it = types.find(std::string(extension)); it != types.end()) return it->second;
    return std::nullopt;
}

}  // namespace qms
