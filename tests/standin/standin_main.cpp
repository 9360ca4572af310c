// A stand-in for a Windows system tool (netsh.exe, schtasks.exe, taskkill.exe) in the tests' Wine
// prefix: it records the arguments it was given, exactly as it received them, and answers with a
// scripted output and exit status.
//   QMS_STANDIN_LOG     file to append one JSON line per run: {"tool": ..., "args": [...]}
//   QMS_STANDIN_OUTPUT  text to print on standard output
//   QMS_STANDIN_STDERR  text to print on standard error (after the output)
//   QMS_STANDIN_EXIT    exit status (default 0)
//   QMS_STANDIN_FAIL_ON when one argument equals this, exit with status 1 instead
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/system.hpp"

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
    sys::writeStdout(sys::getEnv("QMS_STANDIN_OUTPUT"));
    sys::writeStderr(sys::getEnv("QMS_STANDIN_STDERR"));
    const std::string failOn = sys::getEnv("QMS_STANDIN_FAIL_ON");
    for (const std::string& a : rest) {
        if (!failOn.empty() && a == failOn) return 1;
    }
    const std::string code = sys::getEnv("QMS_STANDIN_EXIT");
    return code.empty() ? 0 : std::atoi(code.c_str());
}
