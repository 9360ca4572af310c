// The address watcher: re-judges address health every ten minutes and logs each change of state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "network/hooks.hpp"
#include "support/logger.hpp"

namespace qms {

// A one-shot signal: fire() once, and every wait returns at once from then on.
class StopSignal {
public:
    void fire();
    // Waits up to `d`; true when the signal has fired.
    bool waitFor(std::chrono::milliseconds d);

private:
    std::mutex mutex_;
    std::condition_variable fired_;
    bool done_ = false;
};

inline constexpr std::chrono::minutes kWatchInterval{10};

// Checks at once, then `interval` after the end of each check, logging one line whenever the
// state word differs from the last one logged. Returns when `stop` fires (never without one),
// without a further check.
void addressWatcherLoop(const NetworkHooks& network, const std::string& stateDir, StopSignal* stop, const LogFn& logf,
                        std::chrono::milliseconds interval = kWatchInterval);

}  // namespace qms
