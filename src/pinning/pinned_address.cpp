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

namespace {
// A record is one address and a line feed: anything much larger is not one.
constexpr std::size_t kPinnedAddressLimit = 256;
}  // namespace

std::optional<IPAddress> readPinnedAddress(const HeldFolder& state) {
    auto content = state.readSmall(kPinnedAddressFile, kPinnedAddressLimit);
    if (!content) return std::nullopt;
    return IPAddress::parse(trimSpace(*content));
}

Status writePinnedAddress(const HeldFolder& state, const IPAddress& address) {
    return state.writeAtomically(kPinnedAddressFile, address.text() + "\n");
}

}  // namespace qms
