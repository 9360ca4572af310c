// Candidate lists and the probe walk over them.
#include "network/candidates.hpp"

#include <algorithm>
#include <unordered_set>

namespace qms {

std::vector<std::uint8_t> candidateLadder() {
    std::vector<std::uint8_t> ladder{243};
    for (int d = 1; 243 - d >= 200; ++d) {
        if (243 + d <= 253) ladder.push_back(static_cast<std::uint8_t>(243 + d));
        ladder.push_back(static_cast<std::uint8_t>(243 - d));
    }
    return ladder;
}

IPv4 lastAddr(const Prefix& subnet) { return IPv4(subnet.address().value() | ~subnet.mask()); }

IPv4 v4sub(IPv4 address, std::uint32_t n) { return IPv4(address.value() - n); }

std::vector<IPv4> candidateAddresses(const Prefix& subnet) {
    const IPv4 network(subnet.address().value() & subnet.mask());
    const IPv4 last = lastAddr(subnet);
    std::vector<IPv4> out;
    std::unordered_set<std::uint32_t> listed;
    auto consider = [&](IPv4 candidate) {
        if (!subnet.contains(candidate) || candidate == network || candidate == last) return;
        if (listed.insert(candidate.value()).second) out.push_back(candidate);
    };
    const std::uint32_t firstThree = network.value() & 0xFFFFFF00u;
    for (std::uint8_t octet : candidateLadder()) consider(IPv4(firstThree | octet));
    for (std::uint32_t d = 2; d <= 25; ++d) consider(v4sub(last, d));
    return out;
}

Result<IPv4> choosePin(const AdapterInfo& adapter, const Prefix& subnet, const ArpProbe& probe) {
    for (IPv4 candidate : candidateAddresses(subnet)) {
        const bool ours = candidate == adapter.gateway || candidate == adapter.ip ||
                          std::find(adapter.dns.begin(), adapter.dns.end(), candidate) != adapter.dns.end();
        if (ours) continue;
        // Any failed probe (time-out, no reply, error) means nothing holds the address.
        if (!answered(probe(candidate))) return candidate;
    }
    return std::unexpected(Error("no free candidate found in " + subnet.text()));
}

}  // namespace qms
