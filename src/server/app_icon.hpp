// The program's icon as SVG text (packaging/icon/quorvela.svg, built in): the setup page's favicon.
#pragma once

#include <string>
#include <string_view>

namespace qms {

extern const std::string_view kAppIconSvg;

// The icon as a data: URL for a <link rel="icon">, every byte that could end the attribute or the
// URL percent-encoded.
[[nodiscard]] std::string appIconDataUrl();

}  // namespace qms
