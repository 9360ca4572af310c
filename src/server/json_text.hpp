// JSON text as the endpoints send it: "<", ">" and "&" written as \u003c, \u003e, \u0026 (and
// U+2028/U+2029 escaped) so the text is safe inside HTML; invalid UTF-8 replaced, never thrown on.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qms {

// `indent` < 0: one line; otherwise that many blanks per level. No trailing line feed.
[[nodiscard]] std::string htmlSafeJson(const nlohmann::ordered_json& value, int indent);

}  // namespace qms
