// Whether the pinned address is still healthy: a state and a one-sentence detail.
#pragma once

#include <string>
#include <string_view>

#include "network/hooks.hpp"

namespace qms {

enum class AddressState { ok, conflict, ipChanged, gatewayUnreachable, unpinned, unknown };

// The state's word, as /status.json and the tests know it: "ok", "conflict", "ip-changed",
// "gateway-unreachable", "unpinned", "unknown".
[[nodiscard]] std::string_view addressStateWord(AddressState state);

struct AddressHealth {
    AddressState state = AddressState::unknown;
    std::string detail;
    friend bool operator==(const AddressHealth&, const AddressHealth&) = default;
};

// First check that decides: no valid pin -> unpinned; the system found the pin in use by another
// device (`duplicate` true) -> conflict, wherever the adapter's address went; the adapter holds
// another address and the system does not say it still holds the pin as its own (`duplicate`
// false) -> ip-changed (no probe); when the system does not say, another MAC answers ARP for the
// pin -> conflict; the gateway answers -> ok, else gateway-unreachable. Calls `probe` at most twice
// and does nothing else. `duplicate` is what the system's duplicate address detection says of the
// pinned address's own row (pinnedAddressDuplicate). (A duplicate makes Windows stop using the
// address, so the adapter's address on the default route becomes another, and that must not read as
// a moved address; Windows answers ARP for its own addresses itself, so there only its duplicate
// address detection can see a conflict.)
[[nodiscard]] AddressHealth evaluateAddressHealth(const IPAddress& pinned, IPv4 current, IPv4 gateway,
                                                  std::string_view mac, const ArpProbe& probe,
                                                  std::optional<bool> duplicate = std::nullopt);

// What the system's duplicate address detection says of the pinned address: from its own row on
// the clinic adapter's interface (`pinnedRow`, the addressDadState hook's answer) when there is
// one and it tells; else, when the adapter's address is the pin, from the adapter record; else
// nothing.
[[nodiscard]] std::optional<bool> pinnedAddressDuplicate(const IPAddress& pinned, const AdapterInfo& adapter,
                                                         const Result<std::optional<std::uint32_t>>& pinnedRow);

// Discovers the adapter through `network` (any failure: unknown), reads the record in `stateDir`,
// asks for the pinned address's own row on the adapter's interface (network.addressDadState), and
// evaluates with network.arpProbe: with the platform's 3-second probe, up to about 6 s when the
// network is silent. Safe from any thread.
[[nodiscard]] AddressHealth currentAddressHealth(const NetworkHooks& network, std::string_view stateDir);
// The same for a pinned address already read (an invalid one: unpinned).
[[nodiscard]] AddressHealth addressHealthOf(const NetworkHooks& network, const IPAddress& pinned);

// Whether a recorded pin is to be chosen afresh: it is known to be unsound (conflict, ip-changed,
// gateway-unreachable). "ok" keeps it, and so does "unknown": what cannot be judged is left alone.
[[nodiscard]] bool pinNeedsRenewing(AddressState state);

}  // namespace qms
