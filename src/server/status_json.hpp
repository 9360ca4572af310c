// The status record as the JSON object /status.json sends.
#pragma once

#include <nlohmann/json.hpp>

#include "status/status.hpp"

namespace qms {

// The JSON object, keys in the order of StatusInfo, empty strings and lists left out (but "port",
// "firewall", each URL's "primary", and the "clients" and "missingFiles" arrays always written);
// times in RFC 3339; sizes both as bytes where the key says so and in staff's words ("size",
// "free"). The files not served go under "filesNotServed" (name, size, reason, fix), after "files".
// The drives ("disks") and the log's size ("logBytes") come next, when known; then, always, what
// the activity lists left out ("clientsLeftOut", "missingFilesLeftOut"); last, when the log is not
// in the usual folder, why ("logProblem").
[[nodiscard]] nlohmann::ordered_json statusJSON(const StatusInfo& status);

}  // namespace qms
