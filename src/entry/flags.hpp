// The command-line flags: their table and the parser with the usual conventions (-name value,
// -name=value, bare booleans, --name, stop at the first non-flag). Only the entry reads them; it
// hands the actions plain values (entry/resolve.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qms {

struct Flags {
    std::string dir;
    // As given; what a flag left out is decided with the other defaults (resolveSettings).
    std::int64_t port = 0;
    std::string bind;
    std::string logdir;
    std::string statedir;
    bool install = false;
    bool installBoot = false;
    bool uninstall = false;
    bool console = false;
    bool run = false;
    bool stop = false;
    bool start = false;
    bool netSetup = false;
    bool netUndo = false;
    std::string netSetupToken;
    bool noPin = false;
    bool version = false;
    // The names of the flags the command line gave, in order ("statedir", "port", ...).
    std::vector<std::string> given;

    // True when the command line gave the flag (a default value was not enough).
    [[nodiscard]] bool wasGiven(std::string_view name) const;
};

struct ParseOutcome {
    enum class Kind { ok, help, error };
    Kind kind = Kind::ok;
    Flags flags;
    // What the parser prints to standard error for help and errors: the error line, then
    // "Usage of <program>:" and the flag listing.
    std::string output;
};

// Parses the arguments after the program name; arguments left after the flags are ignored.
[[nodiscard]] ParseOutcome parseCommandLine(std::string_view programName, const std::vector<std::string>& args);

// The flag listing: flags by name, each as "  -name type" and "    \t" + help (+ default).
[[nodiscard]] std::string flagListing();

}  // namespace qms
