// Windows names ignore letter case: the invariant upper case, as the file system compares.
#include "status/file_name_key.hpp"

#include "support/windows.hpp"

namespace qms {

std::string fileNameKey(std::string_view name) {
    const std::wstring wide = win::widen(name);
    if (wide.empty()) return std::string(name);
    std::wstring upper(wide.size(), L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                  upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n <= 0) return std::string(name);
    upper.resize(static_cast<std::size_t>(n));
    return win::narrow(upper);
}

}  // namespace qms
