// What both elevated steps (-net-setup and -net-undo) do first and last: hold the handshake folder
// for the whole step, and write the step's result file into the folder held.
#pragma once

#include <functional>
#include <string_view>

#include "support/error.hpp"
#include "support/held_folder.hpp"
#include "support/logger.hpp"

namespace qms {

using HoldFolderFn = std::function<Result<HeldFolder>(std::string_view folder, const LogFn& note)>;

// The handshake folder held through `hold`; when it cannot be, one line through `note` says why,
// named for the step (`step` is "net-setup" or "net-undo"). Every account can write that folder:
// made a junction or a link, it would have the elevated step write wherever it points, so a link
// is refused and the folder checked here is the one written into at the end.
[[nodiscard]] Result<HeldFolder> holdStepFolder(std::string_view step, const HoldFolderFn& hold, std::string_view folder,
                                                const LogFn& note);

// Writes the result `text` as `file` into the folder held (atomically, with the result file's own
// permissions); false, with a log line, when the folder was not held or the write failed.
[[nodiscard]] bool writeStepResult(std::string_view step, const Result<HeldFolder>& held, std::string_view folder,
                                   std::string_view file, std::string_view text, const LogFn& logf);

}  // namespace qms
