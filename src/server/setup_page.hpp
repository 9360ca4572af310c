// The setup page: one HTML template (setup_page.html, built into the program), checked once at
// start; each render takes a parsed copy from a pool that grows to as many as ever ran at once.
#pragma once

#include <string>
#include <string_view>

#include "status/status.hpp"
#include "support/error.hpp"

namespace qms {

// Parses the template if that has not happened yet; an error only if the fixed text were broken.
[[nodiscard]] Status prepareSetupPage();

// The page for `status`, in memory, every value HTML-escaped (quotes and apostrophes too).
[[nodiscard]] Result<std::string> renderSetupPage(const StatusInfo& status);

// A name a client asked for as HTML that shows every character and lets none act: the text
// escaped, invalid UTF-8 as U+FFFD, and each control or direction mark (C0, C1, U+061C, U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069) written out as "<U+202E>" in a muted span.
[[nodiscard]] std::string visibleRequestedName(std::string_view name);

}  // namespace qms
