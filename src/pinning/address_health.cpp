// Address health from the adapter, the record and two probes.
#include "pinning/address_health.hpp"

#include "network/adapter_discovery.hpp"
#include "network/arp.hpp"
#include "pinning/pinned_address.hpp"

namespace qms {

std::string_view addressStateWord(AddressState state) {
    switch (state) {
        case AddressState::ok: return "ok";
        case AddressState::conflict: return "conflict";
        case AddressState::ipChanged: return "ip-changed";
        case AddressState::gatewayUnreachable: return "gateway-unreachable";
        case AddressState::unpinned: return "unpinned";
        case AddressState::unknown: break;
    }
    return "unknown";
}

AddressHealth evaluateAddressHealth(const IPAddress& pinned, IPv4 current, IPv4 gateway, std::string_view mac,
                                    const ArpProbe& probe, std::optional<bool> duplicate) {
    if (!pinned.valid()) return {AddressState::unpinned, "no pinned address recorded"};
    if (duplicate == true) {
        return {AddressState::conflict, "the system found another device using " + pinned.text() + " (duplicate address)"};
    }
    if (pinned != IPAddress(current) && duplicate != false) {
        return {AddressState::ipChanged, "pinned " + pinned.text() + " but the adapter now has " + current.text()};
    }
    if (auto owner = duplicate ? Result<std::string>() : probe(pinned.v4()); answered(owner) && !macEqual(*owner, mac)) {
        return {AddressState::conflict, pinned.text() + " answers ARP as " + *owner + ", not this machine's " + std::string(mac)};
    }
    if (answered(probe(gateway))) return {AddressState::ok, "address healthy"};
    return {AddressState::gatewayUnreachable, "gateway " + gateway.text() + " did not answer ARP"};
}

std::optional<bool> pinnedAddressDuplicate(const IPAddress& pinned, const AdapterInfo& adapter,
                                           const Result<std::optional<std::uint32_t>>& pinnedRow) {
    if (pinnedRow && *pinnedRow) {
        if (auto duplicate = duplicateFromDadState(**pinnedRow)) return duplicate;
    }
    // The adapter record's state is its address's: it speaks for the pin only when that is the pin.
    if (pinned.valid() && pinned == IPAddress(adapter.ip)) return adapter.addressDuplicate;
    return std::nullopt;
}

namespace {

// The evaluation for `pinned` on the adapter discovery found.
AddressHealth healthOn(const NetworkHooks& network, const AdapterInfo& adapter, const IPAddress& pinned) {
    // The pin's own row, not the row of the address the default route now leaves from.
    const Result<std::optional<std::uint32_t>> pinnedRow =
        pinned.is4() && network.addressDadState
            ? network.addressDadState(adapter.ifaceIndex, pinned.v4())
            : Result<std::optional<std::uint32_t>>(std::unexpected(Error("no IPv4 pin to look up")));
    return evaluateAddressHealth(pinned, adapter.ip, adapter.gateway, adapter.mac, network.arpProbe,
                                 pinnedAddressDuplicate(pinned, adapter, pinnedRow));
}

}  // namespace

AddressHealth currentAddressHealth(const NetworkHooks& network, std::string_view stateDir) {
    // The adapter is discovered before the record is read: without one the answer is unknown
    // even when nothing was ever pinned.
    auto adapter = network.discoverClinicAdapter();
    if (!adapter) return {AddressState::unknown, "address checks are not supported on this build"};
    // No record: an invalid address, which evaluates as unpinned.
    return healthOn(network, *adapter, readPinnedAddress(stateDir).value_or(IPAddress()));
}

AddressHealth addressHealthOf(const NetworkHooks& network, const IPAddress& pinned) {
    auto adapter = network.discoverClinicAdapter();
    if (!adapter) return {AddressState::unknown, "address checks are not supported on this build"};
    return healthOn(network, *adapter, pinned);
}

bool pinNeedsRenewing(AddressState state) {
    return state == AddressState::conflict || state == AddressState::ipChanged || state == AddressState::gatewayUnreachable;
}

}  // namespace qms
