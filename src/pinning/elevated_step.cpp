// The handshake folder held by an elevated step, and its result written there.
#include "pinning/elevated_step.hpp"

#include "pinning/handshake_files.hpp"
#include "support/format.hpp"

namespace qms {

Result<HeldFolder> holdStepFolder(std::string_view step, const HoldFolderFn& hold, std::string_view folder,
                                  const LogFn& note) {
    auto held = hold(folder, note);
    if (!held) {
        note(held.error().code() == std::errc::too_many_symbolic_link_levels
                 ? fmt::format("{}: the handshake folder {} is a link (a junction or symbolic link); not using it", step, folder)
                 : fmt::format("{}: cannot use the handshake folder: {}", step, held.error().message()));
    }
    return held;
}

bool writeStepResult(std::string_view step, const Result<HeldFolder>& held, std::string_view folder,
                     std::string_view file, std::string_view text, const LogFn& logf) {
    if (!held) {
        logf(fmt::format("{}: not writing the result file: {} cannot be held", step, folder));
        return false;
    }
    if (auto wrote = held->writeAtomically(file, text, kResultFileSecurity); !wrote) {
        logf(fmt::format("{}: cannot write the result file: {}", step, wrote.error().message()));
        return false;
    }
    return true;
}

}  // namespace qms
