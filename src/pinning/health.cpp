// Address health from the adapter, the record and two probes.
#include "pinning/health.hpp"

#include "network/arp.hpp"
#include "pinning/pinned_address.hpp"

namespace qms {

AddressHealth evaluateAddressHealth(const IPAddress& pinned, IPv4 current, IPv4 gateway, std::string_view mac,
                                    const ArpProbe& probe) {
    if (!pinned.valid()) return {"unpinned", "no pinned address recorded"};
    if (pinned != IPAddress(current)) {
        return {"ip-changed", "pinned " + pinned.text() + " but the adapter now has " + current.text()};
    }
    if (auto owner = probe(pinned.v4()); answered(owner) && !macEqual(*owner, mac)) {
        return {"conflict", pinned.text() + " answers ARP as " + *owner + ", not this machine's " + std::string(mac)};
    }
    if (answered(probe(gateway))) return {"ok", "address healthy"};
    return {"gateway-unreachable", "gateway " + gateway.text() + " did not answer ARP"};
}

AddressHealth currentAddressHealth(std::string_view stateDir) {
    auto adapter = networkHooks().discoverClinicAdapter();
    if (!adapter) return {"unknown", "address checks are not supported on this build"};
    const PinnedRecord record = readPinnedAddress(stateDir);
    return evaluateAddressHealth(record.address, adapter->ip, adapter->gateway, adapter->mac,
                                 [](IPv4 address) { return arpWithTimeout(address); });
}

}  // namespace qms
