// The address watcher: re-judges address health every ten minutes and logs each change of state.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "network/hooks.hpp"
#include "support/logger.hpp"

namespace qms {

inline constexpr std::chrono::minutes kWatchInterval{10};

// Checks at once, then `interval` after the end of each check, logging one line whenever the
// state word differs from the last one logged. Returns when `stop` is requested, without a
// further check.
void addressWatcherLoop(const NetworkHooks& network, const std::string& stateDir, std::stop_token stop,
                        const LogFn& logf, std::chrono::milliseconds interval = kWatchInterval);

// Runs addressWatcherLoop on a thread of its own. The thread is stopped and joined when the
// returned object goes, so `logf` must outlive it.
[[nodiscard]] std::jthread startAddressWatcher(NetworkHooks network, std::string stateDir, LogFn logf);

}  // namespace qms
