// The system's content types on Windows: "Content Type" under HKEY_CLASSES_ROOT\<extension>.
#include "status/content_types.hpp"

#include "support/windows.hpp"

namespace qms {

std::optional<std::string> osContentType(std::string_view extension) {
    wchar_t value[256];
    DWORD size = sizeof value;
    const std::wstring key = win::widen(extension);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Content Type", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string type = win::narrow(value);
    if (type.empty()) return std::nullopt;
    if (type.starts_with("text/") && type.find("charset") == std::string::npos) type += "; charset=utf-8";
    return type;
}

}  // namespace qms
