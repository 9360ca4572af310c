// Whether this process runs as a standard account, from its token.
#include "support/folder_way.hpp"

#include "support/windows.hpp"

#include <sddl.h>

#include <cstdint>
#include <vector>

namespace qms {

std::string unprivilegedAccountSid() {
    // The system account's token holds the Administrators group too; an unelevated
    // administrator's holds it for denying only, which CheckTokenMembership does not count.
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins;
    BOOL member = FALSE;
    if (::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize) &&
        ::CheckTokenMembership(nullptr, admins, &member) && member) {
        return {};
    }
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    win::UniqueHandle held(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &size)) {
        return {};
    }
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    std::string sid = win::narrow(text);
    ::LocalFree(text);
    return sid;
}

}  // namespace qms
