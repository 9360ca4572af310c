// The security descriptor's owner and allowing entries, against the accounts that may change what
// the system account runs.
#include "install/folder_security.hpp"

#include "support/windows.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace qms {

namespace {

// What lets an account replace a program or what its folder holds: writing or appending (adding
// files or folders, for a folder), deleting it or a child, and rewriting its permissions or owner.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

bool isTrustedInstaller(PSID sid) {
    PSID trusted = nullptr;
    if (!::ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &trusted)) return false;
    const bool same = ::EqualSid(sid, trusted) != FALSE;
    ::LocalFree(trusted);
    return same;
}

// The accounts that may change what the system account runs. CREATOR OWNER stands for whoever
// creates a child later, and only in entries that children inherit.
bool mayChange(PSID sid) {
    return isWellKnown(sid, WinBuiltinAdministratorsSid) || isWellKnown(sid, WinLocalSystemSid) ||
           isWellKnown(sid, WinCreatorOwnerSid) || isTrustedInstaller(sid);
}

}  // namespace

Status createFolderWithDescriptor(std::string_view path, std::string_view sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win::widen(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return std::unexpected(Error::onPath("set the permissions of", path, win::lastError()));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const BOOL made = ::CreateDirectoryW(win::widen(path).c_str(), &attributes);
    const std::error_code code = win::lastError();
    ::LocalFree(descriptor);
    if (!made) return std::unexpected(Error::onPath("mkdir", path, code));
    return {};
}

Result<std::string> currentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::unexpected(Error("open the process token", win::lastError()));
    win::UniqueHandle held(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &size)) {
        return std::unexpected(Error("read the process token", win::lastError()));
    }
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return std::unexpected(Error("read the process token", win::lastError()));
    }
    std::string sid = win::narrow(text);
    ::LocalFree(text);
    return sid;
}

Result<bool> othersCanChange(std::string_view path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = win::widen(path);
    const DWORD status = ::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                 &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) return std::unexpected(Error::onPath("read the permissions of", path, win::codeOf(status)));
    bool others = owner == nullptr || !mayChange(owner);
    // No list at all lets everyone do everything.
    if (dacl == nullptr) others = true;
    for (DWORD i = 0; !others && dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only children inherit says nothing about the path itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kChangeRights) != 0 && !mayChange(sid)) others = true;
    }
    ::LocalFree(descriptor);
    return others;
}

}  // namespace qms
