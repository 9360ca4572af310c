// The setup page's mustache template: src/server/setup_page.html, built in at build time.
#pragma once

#include <string_view>

namespace qms {

extern const std::string_view kSetupPageHtml;

}  // namespace qms
