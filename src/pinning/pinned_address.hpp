// The pinned-address record: "pinned-address.txt" in a state folder, holding one address in its
// canonical text and a line feed. The only lasting trace of a pin.
#pragma once

#include <optional>
#include <string_view>

#include "support/error.hpp"
#include "support/held_folder.hpp"
#include "support/ip.hpp"

namespace qms {

inline constexpr std::string_view kPinnedAddressFile = "pinned-address.txt";

// The recorded address, or none. Never fails: a missing, unreadable or malformed file (anything
// but one strictly parsed IPv4 or IPv6 address between white space) reads as no record.
[[nodiscard]] std::optional<IPAddress> readPinnedAddress(std::string_view stateDir);

// Creates the folder (0755) and writes the address and a line feed (0644) into a new file renamed
// into place, so a link left at the record's name is replaced, never written through.
[[nodiscard]] Status writePinnedAddress(std::string_view stateDir, const IPAddress& address);

// The same, in a state folder held open (the elevated step's): read and written relative to the
// folder's handle, never by a path looked up again; the record is replaced through a new file
// renamed into place, a link at its name replaced rather than written through.
[[nodiscard]] std::optional<IPAddress> readPinnedAddress(const HeldFolder& state);
[[nodiscard]] Status writePinnedAddress(const HeldFolder& state, const IPAddress& address);

}  // namespace qms
