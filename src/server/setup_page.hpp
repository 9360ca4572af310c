// The setup page: one HTML template, part of the program, parsed once and shared by all requests.
#pragma once

#include <string>

#include "server/status.hpp"
#include "support/error.hpp"

namespace qms {

// Parses the template if that has not happened yet; an error only if the fixed text were broken.
[[nodiscard]] Status prepareSetupPage();

// The page for `status`, in memory, every value HTML-escaped (quotes and apostrophes too).
[[nodiscard]] Result<std::string> renderSetupPage(const StatusInfo& status);

}  // namespace qms
