// The firewall refresher's loop and its real wait.
#include "status/firewall_refresh.hpp"

#include <condition_variable>
#include <mutex>

namespace qms {

void waitOrStop(std::chrono::milliseconds interval, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock held(mutex);
    (void)wake.wait_for(held, stop, interval, [] { return false; });  // woken only by the stop
}

void firewallRefreshLoop(const AskFirewall& ask, NetworkChecks& checks, std::stop_token stop,
                         const StoppableWait& wait, std::chrono::milliseconds interval) {
    while (!stop.stop_requested()) {
        checks.firewallChecked(ask());
        wait(interval, stop);
    }
}

std::jthread startFirewallRefresh(AskFirewall ask, std::shared_ptr<NetworkChecks> checks) {
    return std::jthread([ask = std::move(ask), checks = std::move(checks)](std::stop_token stop) {
        firewallRefreshLoop(ask, *checks, stop);
    });
}

}  // namespace qms
