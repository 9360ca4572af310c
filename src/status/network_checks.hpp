// The last look at the network that the server took: the address health as the watcher or a page
// judged it, and the firewall's answer as the refresher or a page had it, each with when. A scrape
// of /metrics reads these and never probes, so it answers at once even while the gateway is silent.
#pragma once

#include <mutex>
#include <optional>

#include "network/firewall.hpp"
#include "pinning/address_health.hpp"
#include "support/clock.hpp"

namespace qms {

struct AddressCheck {
    AddressHealth health;
    SystemTime at{};  // when the check ended
};

struct FirewallCheck {
    std::optional<FirewallFinding> finding;  // none: the firewall could not be asked
    SystemTime at{};
};

// Thread-safe: the watcher, the firewall refresher and page builds write, scrapes read.
class NetworkChecks {
public:
    explicit NetworkChecks(WallClock clock) : clock_(std::move(clock)) {}

    // A check just ended with this answer; it is stamped with the clock's time now and is the
    // last answer from now on, whatever the clock says (it may have been put back).
    void addressChecked(const AddressHealth& health);
    void firewallChecked(std::optional<FirewallFinding> finding);

    // The last answers; none before the first check.
    [[nodiscard]] std::optional<AddressCheck> lastAddressCheck() const;
    [[nodiscard]] std::optional<FirewallCheck> lastFirewallCheck() const;

private:
    WallClock clock_;
    mutable std::mutex mutex_;
    std::optional<AddressCheck> address_;
    std::optional<FirewallCheck> firewall_;
};

}  // namespace qms
