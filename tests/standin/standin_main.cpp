// A stand-in for the Windows system tools in the tests' Wine prefix, one program under several
// names (netsh.exe, schtasks.exe, taskkill.exe, powershell.exe, winebrowser.exe). Every run is
// recorded; netsh, powershell and winebrowser only answer as scripted, while schtasks keeps
// tasks and runs them, and taskkill ends processes, so the lifecycle runs for real.
//   QMS_STANDIN_LOG     file to append one JSON line per run: {"tool": ..., "args": [...]}
//   QMS_STANDIN_OUTPUT  text to print on standard output (scripted tools)
//   QMS_STANDIN_STDERR  text to print on standard error (after the output)
//   QMS_STANDIN_EXIT    exit status (default 0)
//   QMS_STANDIN_FAIL_ON when one argument equals this, exit with status 1 instead
//   QMS_STANDIN_TASKS   the scheduler's folder (default %ProgramData%\qms-standin-tasks)
//   QMS_STANDIN_DENY    scheduler operations to refuse as "Access is denied", e.g. "/create,/change"
//   QMS_STANDIN_NETSH_STATE  a folder where netsh keeps the firewall rules it adds, so that "show
//                       rule" lists them and "delete rule" removes them (otherwise netsh is scripted)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"
#include "support/windows.hpp"

#include <tlhelp32.h>

namespace qms {
namespace {

int say(std::string_view text, int status) {
    sys::writeStdout(std::string(text) + "\n");
    return status;
}

// The value after `flag` in the arguments, or "".
std::string valueOf(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (asciiLower(args[i]) == flag) return args[i + 1];
    }
    return "";
}

bool has(const std::vector<std::string>& args, std::string_view flag) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return asciiLower(a) == flag; });
}

// UTF-16 LE with a byte order mark to UTF-8; nothing when the mark is missing.
std::optional<std::string> fromUtf16LE(const std::string& bytes) {
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE' || bytes.size() % 2 != 0) return std::nullopt;
    std::wstring wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return win::narrow(wide);
}

struct Scheduler {
    std::string folder;

    std::string file(std::string_view name, std::string_view ext) const {
        std::string key;
        for (unsigned char c : asciiLower(name)) key += "0123456789abcdef"[c >> 4], key += "0123456789abcdef"[c & 15];
        return joinPath({folder, key + std::string(ext)});
    }
    bool exists(std::string_view name) const { return std::filesystem::exists(toPath(file(name, ".xml"))); }
    bool enabled(std::string_view name) const { return readWholeFile(file(name, ".state")).value_or("") != "disabled"; }

    int create(const std::string& name, const std::string& definitionPath) {
        auto bytes = readWholeFile(definitionPath);
        if (!bytes) return say("ERROR: The system cannot find the file specified.", 1);
        auto text = fromUtf16LE(*bytes);
        if (!text) return say("ERROR: The task XML is not UTF-16 with a byte order mark.", 1);
        try {
            std::istringstream in(*text);
            boost::property_tree::ptree tree;
            boost::property_tree::read_xml(in, tree);
            tree.get<std::string>("Task.Actions.Exec.Command");
        } catch (const std::exception& e) {
            return say(std::string("ERROR: The task XML is malformed: ") + e.what(), 1);
        }
        (void)sys::makeDirs(folder);
        (void)writeWholeFile(file(name, ".xml"), *bytes);  // kept as registered, UTF-16 and all
        (void)writeWholeFile(file(name, ".state"), "enabled");
        return say("SUCCESS: The scheduled task \"" + name + "\" has successfully been created.", 0);
    }

    int run(const std::string& name) {
        if (!enabled(name)) return say("ERROR: The task is disabled.", 1);
        boost::property_tree::ptree tree;
        std::istringstream in(fromUtf16LE(readWholeFile(file(name, ".xml")).value_or("")).value_or(""));
        boost::property_tree::read_xml(in, tree);
        const std::string command = tree.get<std::string>("Task.Actions.Exec.Command");
        const std::string arguments = tree.get<std::string>("Task.Actions.Exec.Arguments", "");
        std::wstring line = win::widen("\"" + command + "\" " + arguments);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(win::widen(command).c_str(), line.data(), nullptr, nullptr, FALSE,
                              DETACHED_PROCESS | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
            return say("ERROR: " + systemMessage(win::lastError()), 1);
        }
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        (void)writeWholeFile(file(name, ".pid"), std::to_string(pi.dwProcessId));
        return say("SUCCESS: Attempted to run the scheduled task \"" + name + "\".", 0);
    }

    int end(const std::string& name) {
        const std::string pid = readWholeFile(file(name, ".pid")).value_or("");
        if (!pid.empty()) {
            if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE, FALSE, std::strtoul(pid.c_str(), nullptr, 10))) {
                ::TerminateProcess(p, 1);
                ::CloseHandle(p);
            }
            std::error_code ignored;
            std::filesystem::remove(toPath(file(name, ".pid")), ignored);
        }
        return say("SUCCESS: The scheduled task \"" + name + "\" has been terminated successfully.", 0);
    }

    int operator()(const std::vector<std::string>& args) {
        const std::string op = args.empty() ? "" : asciiLower(args[0]);
        const std::string name = valueOf(args, "/tn");
        for (const std::string& denied : split(sys::getEnv("QMS_STANDIN_DENY"), ',')) {
            if (!denied.empty() && asciiLower(denied) == op) return say("ERROR: Access is denied.", 1);
        }
        if (op == "/create") return create(name, valueOf(args, "/xml"));
        if (!exists(name)) return say("ERROR: The system cannot find the file specified.", 1);
        if (op == "/query") return say("TaskName                                 Next Run Time          Status\n" + name, 0);
        if (op == "/change") {
            (void)writeWholeFile(file(name, ".state"), has(args, "/disable") ? "disabled" : "enabled");
            return say("SUCCESS: The parameters of scheduled task \"" + name + "\" have been changed.", 0);
        }
        if (op == "/run") return run(name);
        if (op == "/end") return end(name);
        if (op == "/delete") {
            end(name);
            for (const char* ext : {".xml", ".state"}) {
                std::error_code ignored;
                std::filesystem::remove(toPath(file(name, ext)), ignored);
            }
            return say("SUCCESS: The scheduled task \"" + name + "\" was successfully deleted.", 0);
        }
        return say("ERROR: Invalid argument/option - '" + op + "'.", 1);
    }
};

// Ends the processes of an image name, sparing the one a "PID ne N" filter names.
int taskkill(const std::vector<std::string>& args) {
    const std::string image = asciiLower(valueOf(args, "/im"));
    const std::string filter = valueOf(args, "/fi");
    DWORD spared = 0;
    if (filter.starts_with("PID ne ")) spared = std::strtoul(filter.c_str() + 7, nullptr, 10);
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int ended = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (asciiLower(win::narrow(entry.szExeFile)) != image || entry.th32ProcessID == spared) continue;
        if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
            if (::TerminateProcess(p, 1)) ++ended;
            ::CloseHandle(p);
        }
    }
    ::CloseHandle(snapshot);
    if (ended == 0) return say("ERROR: The process \"" + image + "\" not found.", 128);
    return say("SUCCESS: The process \"" + image + "\" has been terminated.", 0);
}

// The firewall rules netsh was given, one a line: name, local port, program, separated by tabs.
struct Firewall {
    std::string file;

    struct Rule {
        std::string name, port, program;
    };
    static std::string keyed(const std::vector<std::string>& args, std::string_view key) {
        for (const std::string& a : args) {
            if (asciiLower(a).starts_with(std::string(key) + "=")) return a.substr(key.size() + 1);
        }
        return "";
    }
    std::vector<Rule> load() const {
        std::vector<Rule> rules;
        for (const std::string& line : split(readWholeFile(file).value_or(""), '\n')) {
            const auto fields = split(line, '\t');
            if (fields.size() == 3) rules.push_back({fields[0], fields[1], fields[2]});
        }
        return rules;
    }
    void save(const std::vector<Rule>& rules) const {
        std::string text;
        for (const Rule& r : rules) text += r.name + "\t" + r.port + "\t" + r.program + "\n";
        (void)writeWholeFile(file, text);
    }
    // Whether a rule is one the arguments name: by name ("all": any), and by port and program when given.
    static bool named(const Rule& r, const std::vector<std::string>& args) {
        const std::string name = keyed(args, "name"), port = keyed(args, "localport"), program = keyed(args, "program");
        return (name == "all" || r.name == name) && (port.empty() || r.port == port) &&
               (program.empty() || asciiLower(r.program) == asciiLower(program));
    }

    int operator()(const std::vector<std::string>& args) const {
        const std::string op = args.size() > 2 ? asciiLower(args[2]) : "";
        std::vector<Rule> rules = load();
        if (op == "add") {
            rules.push_back({keyed(args, "name"), keyed(args, "localport"), keyed(args, "program")});
            save(rules);
            return say("Ok.", 0);
        }
        std::vector<Rule> matching, others;
        for (const Rule& r : rules) (named(r, args) ? matching : others).push_back(r);
        if (matching.empty()) return say("No rules match the specified criteria.", 1);
        if (op == "delete") {
            save(others);
            return say("Deleted " + std::to_string(matching.size()) + " rule(s).\nOk.", 0);
        }
        std::string listing;
        for (const Rule& r : matching) {
            listing += "Rule Name:                            " + r.name +
                       "\n----------------------------------------------------------------------\n"
                       "Direction:                            In\nLocalPort:                            " + r.port + "\n\n";
        }
        return say(listing + "Ok.", 0);
    }
};

int scripted(const std::vector<std::string>& args) {
    sys::writeStdout(sys::getEnv("QMS_STANDIN_OUTPUT"));
    sys::writeStderr(sys::getEnv("QMS_STANDIN_STDERR"));
    const std::string failOn = sys::getEnv("QMS_STANDIN_FAIL_ON");
    for (const std::string& a : args) {
        if (!failOn.empty() && a == failOn) return 1;
    }
    const std::string code = sys::getEnv("QMS_STANDIN_EXIT");
    return code.empty() ? 0 : std::atoi(code.c_str());
}

}  // namespace
}  // namespace qms

int main(int argc, char** argv) {
    using namespace qms;
    const std::vector<std::string> args = sys::commandLineArguments(argc, argv);
    std::string tool = args.empty() ? "" : args[0];
    if (auto slash = tool.find_last_of("/\\"); slash != std::string::npos) tool = tool.substr(slash + 1);
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (const std::string log = sys::getEnv("QMS_STANDIN_LOG"); !log.empty()) {
        if (auto f = sys::openAppend(log)) {
            const std::string line = nlohmann::json{{"tool", tool}, {"args", rest}}.dump() + "\n";
            std::fwrite(line.data(), 1, line.size(), f->get());
        }
    }
    std::string kind = asciiLower(tool);
    if (kind.ends_with(".exe")) kind.resize(kind.size() - 4);
    if (kind == "schtasks" && sys::getEnv("QMS_STANDIN_OUTPUT").empty() && sys::getEnv("QMS_STANDIN_EXIT").empty()) {
        std::string folder = sys::getEnv("QMS_STANDIN_TASKS");
        if (folder.empty()) folder = joinPath({sys::getEnv("ProgramData"), "qms-standin-tasks"});
        return Scheduler{folder}(rest);
    }
    if (kind == "taskkill" && sys::getEnv("QMS_STANDIN_EXIT").empty()) return taskkill(rest);
    if (const std::string state = sys::getEnv("QMS_STANDIN_NETSH_STATE");
        kind == "netsh" && !state.empty() && rest.size() > 2 && asciiLower(rest[0]) == "advfirewall") {
        (void)sys::makeDirs(state);
        return Firewall{joinPath({state, "firewall-rules.txt"})}(rest);
    }
    return scripted(rest);
}
