// Address pinning, step by step as the log shows it.
#include "pinning/pin_address.hpp"

#include "network/candidates.hpp"
#include "pinning/address_health.hpp"
#include "pinning/pinned_address.hpp"
#include "support/folder_way.hpp"
#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

namespace {

// Probes the gateway until it answers or the window closes; the first probe goes out at once.
bool gatewayAnswersWithin(IPv4 gateway, const ArpProbe& probe, const Clock& clock) {
    const auto deadline = clock.now() + kGatewayCheckWindow;
    while (clock.now() < deadline) {
        if (answered(probe(gateway))) return true;
        clock.sleep(kGatewayCheckPause);
    }
    return false;
}

}  // namespace

Result<IPAddress> pinAddress(const NetworkHooks& network, std::string_view stateDir, const LogFn& logf,
                           const Clock& clock) {
    const std::string folder(stateDir);
    const PinRecord record{[folder] { return readPinnedAddress(folder); },
                           [folder](const IPAddress& address) { return writePinnedAddress(folder, address); }};
    return pinAddress(network, record, logf, clock);
}

Result<IPAddress> pinAddressInHeldFolder(const NetworkHooks& network, std::string_view stateDir, const LogFn& logf,
                                         const Clock& clock) {
    auto held = holdFolderAlong(stateDir);
    if (!held) return std::unexpected(Error::wrap("state folder", held.error()));
    const HeldFolder& state = *held;
    const PinRecord record{[&state] { return readPinnedAddress(state); },
                           [&state](const IPAddress& address) { return writePinnedAddress(state, address); }};
    return pinAddress(network, record, logf, clock);
}

Result<IPAddress> pinAddress(const NetworkHooks& network, const PinRecord& record, const LogFn& logf, const Clock& clock) {
    const ArpProbe& probe = network.arpProbe;
    if (const auto pinned = record.read()) {
        // A pin that moved, that another device holds or whose gateway went silent keeps the TVs
        // from the server: running the setup again is how staff mend it, so it is chosen afresh.
        const AddressHealth health = addressHealthOf(network, *pinned);
        if (!pinNeedsRenewing(health.state)) {
            logf(fmt::format("pin-address: already pinned at {}", pinned->text()));
            return *pinned;
        }
        logf(fmt::format("pin-address: the pinned address {} is {} ({}); choosing afresh", pinned->text(),
                         addressStateWord(health.state), health.detail));
    }
    auto adapter = network.discoverClinicAdapter();
    if (!adapter) return std::unexpected(Error::wrap("discover clinic adapter", adapter.error()));
    const std::string subnetText = fmt::format("{}/{}", adapter->ip.text(), adapter->prefixLen);
    const auto subnet = Prefix::parse(subnetText);
    if (!subnet) {
        return std::unexpected(Error::wrap("parse subnet", Error(fmt::format("invalid prefix {}", quoteText(subnetText)))));
    }
    logf(fmt::format("pin-address: adapter {} (index {}) currently {}/{}, gateway {}", quoteText(adapter->ifaceName),
                     adapter->ifaceIndex, adapter->ip.text(), adapter->prefixLen, adapter->gateway.text()));

    // Every unanswered probe counts as a free address. Where ARP itself does not work (no reply
    // ever comes), that would pin an address some printer or server holds: so the gateway, which
    // is certainly there, must answer first.
    if (!answered(probe(adapter->gateway))) {
        return std::unexpected(
            Error(fmt::format("ARP probing does not work here: gateway {} did not answer", adapter->gateway.text())));
    }

    auto chosen = choosePin(*adapter, subnet->masked(), probe);
    if (!chosen) return std::unexpected(chosen.error());
    logf(fmt::format("pin-address: selected {} (nothing answered an ARP probe)", chosen->text()));

    if (auto applied = network.applyStaticAddress(*adapter, *chosen); !applied) {
        return std::unexpected(Error::wrap("apply static address", applied.error()));
    }

    // Windows answers SendARP from its cache where it can: an entry for the gateway from before the
    // change must not be what shows the gateway still answers.
    if (auto flushed = network.flushNeighbours(*adapter); !flushed) {
        logf(fmt::format("pin-address: could not clear the ARP cache of {} ({}); an answer the gateway gave before the "
                         "change may still count",
                         quoteText(adapter->ifaceName), flushed.error().message()));
    }
    if (gatewayAnswersWithin(adapter->gateway, probe, clock)) {
        if (auto recorded = record.write(IPAddress(*chosen)); !recorded) {
            logf(fmt::format("pin-address: could not record {}: {}", chosen->text(), recorded.error().message()));
        }
        logf(fmt::format("pin-address: done \u2014 {} is static on {} (/ {}, gateway {}, DNS copied from DHCP)",
                         chosen->text(), quoteText(adapter->ifaceName), adapter->prefixLen, adapter->gateway.text()));
        return IPAddress(*chosen);
    }

    logf(fmt::format("pin-address: gateway {} did not answer after pinning; reverting to DHCP", adapter->gateway.text()));
    if (auto reverted = network.revertToDHCP(*adapter); !reverted) {
        return std::unexpected(Error("gateway unreachable after pinning and the DHCP revert failed too: " +
                                     reverted.error().message()));
    }
    return std::unexpected(Error("gateway unreachable after pinning; reverted to DHCP"));
}

}  // namespace qms
