// The flag table and a parser that follows the common flag conventions to the letter, so the
// errors and listings read as people who script the executable expect.
#include "entry/flags.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include "support/format.hpp"

#include "support/settings.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

enum class Kind { string, integer, boolean };

struct FlagDef {
    std::string_view name;
    Kind kind;
    std::string_view help;
    std::string Flags::*text = nullptr;
    std::int64_t Flags::*number = nullptr;
    bool Flags::*boolean = nullptr;
};

// Registered in this order; listed by name.
const std::vector<FlagDef>& flagTable() {
    static const std::vector<FlagDef> table = {
        {"dir", Kind::string, "folder to serve (default on Windows: %PUBLIC%\\Quorvela Videos)", &Flags::dir},
        {"port", Kind::integer, "port to listen on", nullptr, &Flags::port},
        {"bind", Kind::string, "address to bind (LAN-facing by default)", &Flags::bind},
        {"logdir", Kind::string, "directory for the log file (default: %ProgramData%\\Quorvela\\ClinicServer\\logs)",
         &Flags::logdir},
        {"statedir", Kind::string, "directory for install state (default: this user's app data)", &Flags::statedir},
        {"install", Kind::boolean,
         "install so the server starts when you sign in (also the default when double-clicked)", nullptr, nullptr,
         &Flags::install},
        {"install-boot", Kind::boolean,
         "register the SYSTEM boot task, serving with nobody signed in (run as Administrator)", nullptr, nullptr,
         &Flags::installBoot},
        {"uninstall", Kind::boolean, "remove the installed server (the videos folder is kept)", nullptr, nullptr,
         &Flags::uninstall},
        {"console", Kind::boolean, "run in the foreground without installing anything (troubleshooting)", nullptr,
         nullptr, &Flags::console},
        {"run", Kind::boolean, "run the server in this process (how the installed task launches it)", nullptr,
         nullptr, &Flags::run},
        {"stop", Kind::boolean, "stop the server and keep it stopped until -start", nullptr, nullptr, &Flags::stop},
        {"start", Kind::boolean, "start the server again after -stop", nullptr, nullptr, &Flags::start},
        {"net-setup", Kind::boolean,
         "elevated step: open the firewall and pin the address (called by the installer)", nullptr, nullptr,
         &Flags::netSetup},
        {"net-undo", Kind::boolean,
         "elevated step: give the network back (automatic addressing, the firewall rule removed, the pinned record "
         "dropped)",
         nullptr, nullptr, &Flags::netUndo},
        {"net-setup-token", Kind::string,
         "with -net-setup or -net-undo: the token that the step's result file must carry back (set by the program "
         "that starts the step)",
         &Flags::netSetupToken},
        {"no-pin", Kind::boolean, "skip the fixed-address step (for networks that reserve the address on the router)",
         nullptr, nullptr, &Flags::noPin},
        {"version", Kind::boolean, "print the version", nullptr, nullptr, &Flags::version},
    };
    return table;
}

const FlagDef* findFlag(std::string_view name) {
    for (const FlagDef& f : flagTable()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// Booleans as the usual parsers take them: 1 t T TRUE true True, 0 f F FALSE false False.
bool parseBool(std::string_view s, bool& out) {
    static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(std::begin(yes), std::end(yes), s) != std::end(yes)) return out = true, true;
    if (std::find(std::begin(no), std::end(no), s) != std::end(no)) return out = false, true;
    return false;
}

// A 64-bit integer with an optional sign and a 0x, 0o, 0b or leading-0 (octal) base prefix;
// underscores may separate digits after a base prefix. Gives "" or the reason it is refused.
std::string parseInt(std::string_view s, std::int64_t& out) {
    const auto written = readInteger(s, {.sign = true, .basePrefixes = true});
    if (!written) return "parse error";
    const auto value = toInt64(*written);
    if (!value) return "value out of range";
    out = *value;
    return "";
}

std::string typeName(Kind k) {
    switch (k) {
        case Kind::string: return "string";
        case Kind::integer: return "int";
        case Kind::boolean: return "";
    }
    return "";
}

}  // namespace

bool Flags::wasGiven(std::string_view name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

std::string flagListing() {
    std::vector<const FlagDef*> sorted;
    for (const FlagDef& f : flagTable()) sorted.push_back(&f);
    std::sort(sorted.begin(), sorted.end(), [](const FlagDef* a, const FlagDef* b) { return a->name < b->name; });
    // The listing shows the defaults the settings take for what the command line leaves out.
    const Settings settings;
    Flags defaults;
    defaults.port = settings.port;
    defaults.bind = settings.bind;
    std::string out;
    for (const FlagDef* f : sorted) {
        std::string line = "  -" + std::string(f->name);
        if (std::string type = typeName(f->kind); !type.empty()) line += " " + type;
        // A one-letter boolean would share its line with the help; none of ours is that short.
        line += line.size() <= 4 ? "\t" : "\n    \t";
        std::string help(f->help);
        for (std::size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 6) help.replace(at, 1, "\n    \t");
        line += help;
        if (f->kind == Kind::string && !(defaults.*(f->text)).empty()) {
            line += " (default " + quoteText(defaults.*(f->text)) + ")";
        } else if (f->kind == Kind::integer && defaults.*(f->number) != 0) {
            line += fmt::format(" (default {})", defaults.*(f->number));
        }
        out += line + "\n";
    }
    return out;
}

ParseOutcome parseCommandLine(std::string_view programName, const std::vector<std::string>& args) {
    ParseOutcome outcome;
    const std::string genericUsage = "Usage of " + std::string(programName) + ":\n" + flagListing();
    auto fail = [&](std::string message) {
        outcome.kind = ParseOutcome::Kind::error;
        outcome.output = message + "\n" + genericUsage;
        return outcome;
    };
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& s = args[i];
        if (s.size() < 2 || s[0] != '-') break;
        std::size_t minuses = 1;
        if (s[1] == '-') {
            minuses = 2;
            if (s.size() == 2) {  // "--" ends the flags
                ++i;
                break;
            }
        }
        std::string name = s.substr(minuses);
        if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
        ++i;
        bool hasValue = false;
        std::string value;
        if (auto eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        const FlagDef* f = findFlag(name);
        if (f == nullptr) {
            if (name == "help" || name == "h") {
                outcome.kind = ParseOutcome::Kind::help;
                outcome.output = genericUsage;
                return outcome;
            }
            return fail("flag provided but not defined: -" + name);
        }
        if (f->kind == Kind::boolean) {
            bool b = true;
            if (hasValue && !parseBool(value, b)) {
                return fail("invalid boolean value " + quoteText(value) + " for -" + name + ": parse error");
            }
            outcome.flags.*(f->boolean) = b;
            outcome.flags.given.push_back(name);
            continue;
        }
        if (!hasValue && i < args.size()) {
            value = args[i++];
            hasValue = true;
        }
        if (!hasValue) return fail("flag needs an argument: -" + name);
        if (f->kind == Kind::string) {
            outcome.flags.*(f->text) = value;
        } else {
            std::int64_t n = 0;
            if (std::string why = parseInt(value, n); !why.empty()) {
                return fail("invalid value " + quoteText(value) + " for flag -" + name + ": " + why);
            }
            outcome.flags.*(f->number) = n;
        }
        outcome.flags.given.push_back(name);
    }
    return outcome;
}

}  // namespace qms
