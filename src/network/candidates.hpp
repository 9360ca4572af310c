// Choosing the static address to pin: a fixed ladder of last octets around .243 in the subnet's
// first /24, then the addresses just below the subnet's last one; the first that no device
// answers by ARP wins.
#pragma once

#include <cstdint>
#include <vector>

#include "network/hooks.hpp"

namespace qms {

// The 54 last octets: 243, then 243+d (up to 253) and 243-d (down to 200) for d = 1, 2, ...
[[nodiscard]] std::vector<std::uint8_t> candidateLadder();

// Candidates in trial order, without repeats, at most 78. Ladder addresses that are the subnet's
// network or last address (possible only on /27 to /30 inside .200-.253) are left out, like the
// top step leaves them out.
[[nodiscard]] std::vector<IPv4> candidateAddresses(const Prefix& subnet);

// The subnet's address with its host bits set.
[[nodiscard]] IPv4 lastAddr(const Prefix& subnet);
// The address minus n, modulo 2^32.
[[nodiscard]] IPv4 v4sub(IPv4 address, std::uint32_t n);

// The first candidate that is not the adapter's gateway, address or DNS server and that nothing
// answers; "no free candidate found in <subnet>" when every candidate is skipped or answered.
[[nodiscard]] Result<IPv4> choosePin(const AdapterInfo& adapter, const Prefix& subnet, const ArpProbe& probe);

}  // namespace qms
