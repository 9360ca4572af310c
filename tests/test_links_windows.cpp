// Planting a link in a test on Windows: through CreateSymbolicLinkW where the system allows it
// (developer mode, an administrator), else, under Wine, on its Unix side. Wine keeps a link as a
// Unix symbolic link and shows it as a reparse point; its CreateSymbolicLinkW says it made one and
// makes nothing, so the Unix side's own ln plants it, as an account on that side could.
#include "test_support.hpp"

#include <atomic>

#include "support/files.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "support/windows.hpp"

namespace qms::test {

namespace {

bool isLinkAt(const std::string& at) {
    const DWORD attributes = ::GetFileAttributesW(win::widen(at).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The Unix name of a Windows path under Wine, or "" elsewhere.
std::string unixName(const std::string& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return {};
    char* name = convert(win::widen(path).c_str());
    if (name == nullptr) return {};
    std::string converted(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return converted;
}

}  // namespace

std::error_code makeFileLink(const std::string& target, const std::string& at) {
    if (::CreateSymbolicLinkW(win::widen(at).c_str(), win::widen(target).c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        isLinkAt(at)) {
        return {};
    }
    static std::atomic<int> counter{0};
    const std::string marker = joinPath({sys::tempDir(), fmt::format("qms-link-{}-{}", sys::processId(), counter++)});
    const std::string from = unixName(target), to = unixName(at), done = unixName(marker);
    if (from.empty() || to.empty() || done.empty()) return std::make_error_code(std::errc::operation_not_supported);
    // Wine runs a Unix program given by its path on the Unix root's drive, but gives no handle to
    // wait on: the shell writes ln's status to a file of its own once it is done, and that file
    // appearing whole (renamed into place) is the condition waited for.
    std::wstring command = win::widen(fmt::format(
        R"(sh -c "ln -s -- \"$0\" \"$1\"; echo $? > \"$2.part\" && mv -- \"$2.part\" \"$2\"" "{}" "{}" "{}")", from, to, done));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return win::lastError();
    }
    if (process.hThread != nullptr) ::CloseHandle(process.hThread);
    if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
    for (int waited = 0; waited < 6000; ++waited) {
        if (auto status = readWholeFile(marker)) {
            (void)removeEntry(marker);
            if (trimSpace(*status) == "0") return {};
            return std::make_error_code(std::errc::operation_not_supported);
        }
        ::Sleep(10);
    }
    return std::make_error_code(std::errc::timed_out);
}

}  // namespace qms::test
