// Any command line (arguments separated by NUL bytes): the parser answers with flags, help or an
// error with its text, and the settings take the port it read, or the default when none was given.
#include <string>
#include <vector>

#include "entry/flags.hpp"
#include "entry/resolve.hpp"
#include "fuzz_support.hpp"

using namespace qms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (char c : fuzz::text(data, size)) {
        if (c == '\0') args.emplace_back();
        else args.back() += c;
    }
    const ParseOutcome outcome = parseCommandLine("quorvela-media-server", args);
    switch (outcome.kind) {
        case ParseOutcome::Kind::error:
            fuzz::require(outcome.output.find("Usage of quorvela-media-server:") != std::string::npos,
                          "an error comes with the usage");
            break;
        case ParseOutcome::Kind::help:
            fuzz::require(!outcome.output.empty(), "help has a listing");
            break;
        case ParseOutcome::Kind::ok:
        {
            const Settings settings = resolveSettings(outcome.flags, Places{});
            if (outcome.flags.wasGiven("port")) {
                fuzz::require(settings.port == outcome.flags.port, "a port given is the port used");
            } else {
                fuzz::require(settings.port == 9111, "the default port stays");
            }
            break;
        }
    }
    return 0;
}
