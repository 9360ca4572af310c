// The watcher loop and its log lines.
#include "pinning/watcher.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "pinning/address_health.hpp"
#include "pinning/pinned_address.hpp"

namespace qms {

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

void addressWatcherLoop(const NetworkHooks& network, const std::string& stateDir, std::stop_token stop,
                        const LogFn& logf, std::chrono::milliseconds interval, const AddressChecked& checked) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::optional<AddressState> previous;
    for (;;) {
        const AddressHealth health = currentAddressHealth(network, stateDir);
        if (checked) checked(health);
        if (health.state != previous) {
            logf(watcherLine(health, stateDir));
            previous = health.state;
        }
        std::unique_lock held(mutex);
        (void)wake.wait_for(held, stop, interval, [] { return false; });  // woken only by the stop
        if (stop.stop_requested()) return;
    }
}

std::jthread startAddressWatcher(NetworkHooks network, std::string stateDir, LogFn logf, AddressChecked checked) {
    return std::jthread([network = std::move(network), stateDir = std::move(stateDir), logf = std::move(logf),
                         checked = std::move(checked)](std::stop_token stop) {
        addressWatcherLoop(network, stateDir, stop, logf, kWatchInterval, checked);
    });
}

}  // namespace qms
