// Keeping the last address and firewall checks.
#include "status/network_checks.hpp"

namespace qms {

// The clock is read under the lock, so the answers are kept in the order the checks ended; the
// time is not compared, so a clock put back does not freeze the last answer until it catches up.
void NetworkChecks::addressChecked(const AddressHealth& health) {
    const std::lock_guard lock(mutex_);
    address_ = AddressCheck{health, clock_()};
}

void NetworkChecks::firewallChecked(std::optional<FirewallFinding> finding) {
    const std::lock_guard lock(mutex_);
    firewall_ = FirewallCheck{std::move(finding), clock_()};
}

std::optional<AddressCheck> NetworkChecks::lastAddressCheck() const {
    const std::lock_guard lock(mutex_);
    return address_;
}

std::optional<FirewallCheck> NetworkChecks::lastFirewallCheck() const {
    const std::lock_guard lock(mutex_);
    return firewall_;
}

}  // namespace qms
