// The watcher loop and its log lines.
#include "pinning/watcher.hpp"

#include <optional>

#include <thread>

#include "pinning/health.hpp"
#include "pinning/pinned_address.hpp"
#include "pinning/watcher_start.hpp"

namespace qms {

void StopSignal::fire() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    fired_.notify_all();
}

bool StopSignal::waitFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return fired_.wait_for(lock, d, [this] { return done_; });
}

namespace {

std::string watcherLine(const AddressHealth& h, const std::string& stateDir) {
    switch (h.state) {
        case AddressState::ok:
            return "address watcher: " + readPinnedAddress(stateDir).value_or(IPAddress()).text() + " is healthy";
        case AddressState::conflict:
            return "address watcher: CONFLICT \u2014 " + h.detail + "; the TVs will not reach this machine until this is resolved";
        case AddressState::unpinned: return "address watcher: " + h.detail + " (the URL in HMIS can change on reboot)";
        case AddressState::ipChanged:
            return "address watcher: WARNING \u2014 " + h.detail + "; update the serving-machine URL in HMIS or re-run -net-setup";
        case AddressState::gatewayUnreachable: return "address watcher: WARNING \u2014 " + h.detail;
        case AddressState::unknown: break;
    }
    return "address watcher: " + h.detail;
}

}  // namespace

void addressWatcherLoop(const NetworkHooks& network, const std::string& stateDir, StopSignal* stop, const LogFn& logf,
                        std::chrono::milliseconds interval) {
    std::optional<AddressState> previous;
    for (;;) {
        const AddressHealth health = currentAddressHealth(network, stateDir);
        if (health.state != previous) {
            logf(watcherLine(health, stateDir));
            previous = health.state;
        }
        if (stop != nullptr) {
            if (stop->waitFor(interval)) return;
        } else {
            std::this_thread::sleep_for(interval);
        }
    }
}

void startAddressWatcher(NetworkHooks network, const std::string& stateDir, LogFn logf) {
    std::thread([network = std::move(network), stateDir, logf = std::move(logf)] {
        addressWatcherLoop(network, stateDir, nullptr, logf);
    }).detach();
}

}  // namespace qms
