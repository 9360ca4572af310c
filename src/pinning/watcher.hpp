// The address watcher: re-judges address health every ten minutes and logs each change of state.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "network/hooks.hpp"
#include "pinning/address_health.hpp"
#include "support/logger.hpp"

namespace qms {

inline constexpr std::chrono::minutes kWatchInterval{10};

// Told the answer of every check as it ends (the server keeps it for /metrics); may be empty.
using AddressChecked = std::function<void(const AddressHealth& health)>;

// Checks at once, then `interval` after the end of each check, logging one line whenever the
// state word differs from the last one logged and handing every answer to `checked`. Returns when
// `stop` is requested, without a further check.
void addressWatcherLoop(const NetworkHooks& network, const std::string& stateDir, std::stop_token stop,
                        const LogFn& logf, std::chrono::milliseconds interval = kWatchInterval,
                        const AddressChecked& checked = {});

// Runs addressWatcherLoop on a thread of its own. The thread is stopped and joined when the
// returned object goes, so `logf` and what `checked` holds must outlive it.
[[nodiscard]] std::jthread startAddressWatcher(NetworkHooks network, std::string stateDir, LogFn logf,
                                               AddressChecked checked = {});

}  // namespace qms
