// Keeping the last address and firewall checks.
#include "status/network_checks.hpp"

namespace qms {

void NetworkChecks::addressChecked(const AddressHealth& health) {
    const SystemTime now = clock_();
    const std::lock_guard lock(mutex_);
    if (!address_ || address_->at <= now) address_ = AddressCheck{health, now};
}

void NetworkChecks::firewallChecked(std::optional<FirewallFinding> finding) {
    const SystemTime now = clock_();
    const std::lock_guard lock(mutex_);
    if (!firewall_ || firewall_->at <= now) firewall_ = FirewallCheck{std::move(finding), now};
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
