// Reading the environment, which only the making of Places does (and tests): beside it, so that
// the variables the program depends on are read in one place.
#include <string>

#include "support/system.hpp"
#include "support/windows.hpp"

namespace qms::sys {

using win::narrow;
using win::widen;

std::string getEnv(std::string_view name) {
    const std::wstring wname = widen(name);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

void setEnv(std::string_view name, std::string_view value) {
    ::SetEnvironmentVariableW(widen(name).c_str(), value.empty() ? nullptr : widen(value).c_str());
}

}  // namespace qms::sys
