/*
 * Percent-encodes the built-in SVG, sparing only the listed punctuation and unreserved characters.
 */
#include "server/app_icon.hpp"

#include "http/url_path.hpp"

namespace qms {

std::string appIconDataUrl() { return "data:image/svg+xml," + escapeExcept(kAppIconSvg, " -_.!~*()/:;=,"); }

}  // namespace qms
