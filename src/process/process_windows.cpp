// Running tools on Windows: CreateProcessW with one inherited pipe for standard output and error
// (and nothing else inherited, so a tool never holds the server's sockets), hidden when asked.
#include "process/process.hpp"

#include "process/command_line.hpp"
#include "support/format.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "support/windows.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace qms {

namespace {

// Tools write in the console's code page; keep text that is already UTF-8 as it is.
std::string decodeToolOutput(const std::string& bytes) {
    if (validUtf8(bytes) == bytes) return bytes;
    UINT cp = ::GetConsoleOutputCP();
    if (cp == 0) cp = ::GetOEMCP();
    int n = ::MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring wide(std::size_t(n), L'\0');
    ::MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), wide.data(), n);
    return win::narrow(wide);
}

win::UniqueHandle openNullDevice() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return win::UniqueHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                           OPEN_EXISTING, 0, nullptr));
}

// Creates the process with exactly `inherit` inherited; gives its handle or the start error.
Result<win::UniqueHandle> createProcess(const std::wstring* application, std::wstring commandLine, DWORD flags, bool hidden,
                                        HANDLE in, HANDLE out, HANDLE err) {
    std::vector<HANDLE> inherit;
    for (HANDLE h : {in, out, err}) {
        if (std::find(inherit.begin(), inherit.end(), h) == inherit.end()) inherit.push_back(h);
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                     inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
        return std::unexpected(Error::fromCode(win::lastError()));
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (hidden ? STARTF_USESHOWWINDOW : 0);
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = list;
    PROCESS_INFORMATION pi{};
    const BOOL ok = ::CreateProcessW(application ? application->c_str() : nullptr, commandLine.data(), nullptr, nullptr,
                                     TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
    const auto startError = win::lastError();
    ::DeleteProcThreadAttributeList(list);
    if (!ok) return std::unexpected(Error::fromCode(startError));
    ::CloseHandle(pi.hThread);
    return win::UniqueHandle(pi.hProcess);
}

ToolRun run(std::string_view program, const std::vector<std::string>& arguments) {
    ToolRun result;
    auto fail = [&](Error cause) {
        result.status = std::unexpected(Error::wrap(fmt::format("start {}", program), std::move(cause)));
        return result;
    };
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) return fail(Error::fromCode(win::lastError()));
    win::UniqueHandle reader(readEnd), writer(writeEnd);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    win::UniqueHandle nul = openNullDevice();
    const std::wstring application = win::widen(program);
    auto process = createProcess(&application, win::widen(windowsCommandLine(program, arguments)), CREATE_NO_WINDOW,
                                 true, nul.get(), writer.get(), writer.get());
    writer.reset();  // only the child holds the write end now, so the read ends with it
    if (!process) return fail(process.error());
    std::string bytes;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(reader.get(), buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
    ::WaitForSingleObject(process->get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process->get(), &code);
    result.output = std::string(trimSpace(decodeToolOutput(bytes), true));
    if (code != 0) result.status = std::unexpected(Error(fmt::format("exit status {}", code)));
    return result;
}

}  // namespace

ToolRun runHidden(std::string_view program, const std::vector<std::string>& arguments) {
    return run(program, arguments);
}

Status startDetached(std::string_view systemRoot, std::string_view commandLine) {
    win::UniqueHandle nul = openNullDevice();
    const std::wstring cmd = win::widen(system32(systemRoot, "cmd.exe"));
    // CREATE_NO_WINDOW alone: with DETACHED_PROCESS it is ignored, cmd.exe has no console, and
    // each console program it starts opens a window of its own.
    auto process = createProcess(&cmd, win::widen(commandLine), CREATE_NO_WINDOW, true, nul.get(), nul.get(), nul.get());
    if (!process) return std::unexpected(Error::wrap("start cmd.exe", process.error()));
    return {};
}

}  // namespace qms
