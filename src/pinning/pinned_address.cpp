// Reading and writing the pinned-address record.
#include "pinning/pinned_address.hpp"

#include "support/files.hpp"
#include "support/paths.hpp"
#include "support/system.hpp"
#include "support/text.hpp"

namespace qms {

std::optional<IPAddress> readPinnedAddress(std::string_view stateDir) {
    auto content = readWholeFile(joinPath({stateDir, kPinnedAddressFile}));
    if (!content) return std::nullopt;
    return IPAddress::parse(trimSpace(*content));
}

Status writePinnedAddress(std::string_view stateDir, const IPAddress& address) {
    if (auto made = sys::makeDirs(stateDir); !made) return made;
    // Through a new file renamed into place: a link left at the record's name is replaced, never
    // written through (the elevated setup writes this).
    return writeFileAtomically(joinPath({stateDir, kPinnedAddressFile}), address.text() + "\n");
}

}  // namespace qms
