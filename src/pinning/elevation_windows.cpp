// The administrator prompt: ShellExecuteW with the verb "runas".
#include "pinning/elevation.hpp"
#include "support/windows.hpp"

#include <shellapi.h>

namespace qms {

ElevatedStart platformElevatedStart() {
    return [](std::string_view executable, std::string_view argumentLine) -> Status {
        const std::wstring file = win::widen(executable);
        const std::wstring parameters = win::widen(argumentLine);
        // Up to 32 means failure; the reason is then the thread's last error (1223 for a declined prompt).
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"runas", file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
        if (result > 32) return {};
        const std::error_code code = win::lastError();
        return std::unexpected(Error::fromCode(code.value() != 0 ? code : win::codeOf(static_cast<DWORD>(result))));
    };
}

}  // namespace qms
