// Pinning: turns the machine's DHCP lease into a static address on the same adapter, picked free
// by ARP from a fixed ladder, kept only when the gateway still answers, and recorded.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "network/hooks.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/ip.hpp"
#include "support/logger.hpp"

namespace qms {

inline constexpr std::chrono::seconds kGatewayCheckWindow{45};
inline constexpr std::chrono::milliseconds kGatewayCheckPause{500};

// A recorded pin whose health is ok (or cannot be judged) is returned as it is, touching nothing.
// One known to be unsound (pinNeedsRenewing: conflict, ip-changed, gateway-unreachable) is logged
// and chosen afresh, as when none was recorded, and the new pin replaces the record. Otherwise:
// discovers the clinic adapter,
// proves that ARP works here (the gateway must answer before any silence counts as a free
// address), chooses a free candidate, applies it, and waits up to 45 s for the gateway to answer
// (probes 0.5 s apart, the first at once). Answered: records the address and returns it.
// Silent: reverts the adapter to DHCP and fails. Every step logs through `logf`; errors read as
// "discover clinic adapter: ...", "apply static address: ...", "gateway unreachable after pinning;
// reverted to DHCP" and so on. Runs on the calling thread. Everything it does to the adapter and
// the network goes through `network` (its arpProbe the platform's 3-second one in the product),
// and every wait through `clock`.
[[nodiscard]] Result<IPAddress> pinAddress(const NetworkHooks& network, std::string_view stateDir, const LogFn& logf,
                                           const Clock& clock);

// Where a pin is recorded: read once first, written once the gateway answers.
struct PinRecord {
    std::function<std::optional<IPAddress>()> read;
    std::function<Status(const IPAddress&)> write;
};
// pinAddress with the record kept by `record`.
[[nodiscard]] Result<IPAddress> pinAddress(const NetworkHooks& network, const PinRecord& record, const LogFn& logf,
                                           const Clock& clock);

// pinAddress for the elevated step: before anything is changed, the state folder is held along its
// way (holdFolderAlong: no link followed at any level, missing levels made relative to the one
// above), and the record is read and written through it. A folder that cannot be held fails
// with "state folder: <why>" and nothing is touched.
[[nodiscard]] Result<IPAddress> pinAddressInHeldFolder(const NetworkHooks& network, std::string_view stateDir,
                                                       const LogFn& logf, const Clock& clock);

}  // namespace qms
