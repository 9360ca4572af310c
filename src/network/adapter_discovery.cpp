// Matching adapters, building and checking the clinic adapter's record.
#include "network/adapter_discovery.hpp"

#include <algorithm>
#include <cstring>

#include "support/format.hpp"
#include "support/text.hpp"

namespace qms {

namespace {
constexpr std::uint16_t kAfInet = 2;
constexpr std::uint32_t kErrorBufferOverflow = 111;
}  // namespace

std::optional<IPv4> sockaddrV4(std::span<const std::uint8_t> sa) {
    if (sa.size() < 8) return std::nullopt;
    std::uint16_t family = 0;
    std::memcpy(&family, sa.data(), sizeof family);
    if (family != kAfInet) return std::nullopt;
    return IPv4(sa[4], sa[5], sa[6], sa[7]);
}

std::optional<bool> duplicateFromDadState(std::uint32_t dadState) {
    switch (dadState) {
        case 2: return true;           // IpDadStateDuplicate
        case 3: case 4: return false;  // IpDadStateDeprecated, IpDadStatePreferred
        default: return std::nullopt;  // invalid, or IpDadStateTentative: not decided yet
    }
}

Result<std::optional<std::uint32_t>> addressDadStateFromRow(std::uint32_t result, std::uint32_t dadState, IPv4 address) {
    constexpr std::uint32_t kFileNotFound = 2, kNotFound = 1168;
    if (result == 0) return dadState;
    if (result == kNotFound || result == kFileNotFound) return std::nullopt;
    return std::unexpected(Error::wrap("GetUnicastIpAddressEntry " + address.text(),
                                       Error::fromCode({static_cast<int>(result), std::system_category()})));
}

std::optional<AdapterInfo> adapterFromEntry(const AdapterEntry& entry, IPv4 address) {
    if (entry.operStatus != 1) return std::nullopt;
    const AdapterEntry::Unicast* matched = nullptr;
    for (const auto& u : entry.unicast) {
        if (sockaddrV4(u.address) == address) {
            matched = &u;
            break;
        }
    }
    if (matched == nullptr) return std::nullopt;
    AdapterInfo info;
    info.ifaceIndex = entry.ifIndex;
    info.ifaceName = entry.friendlyName;
    info.ip = address;
    info.prefixLen = matched->onLinkPrefixLength;
    info.addressDuplicate = duplicateFromDadState(matched->dadState);
    const std::size_t macLength = std::min<std::size_t>(entry.physicalAddressLength, entry.physicalAddress.size());
    info.mac = formatMAC(std::span(entry.physicalAddress.data(), macLength));
    for (const auto& g : entry.gateways) {
        if (auto v4 = sockaddrV4(g)) {
            info.gateway = *v4;
            break;
        }
    }
    for (const auto& d : entry.dnsServers) {
        if (auto v4 = sockaddrV4(d)) info.dns.push_back(*v4);
    }
    return info;
}

Result<AdapterInfo> clinicAdapterFrom(IPv4 lan, const std::vector<AdapterEntry>& entries) {
    for (const AdapterEntry& entry : entries) {
        auto info = adapterFromEntry(entry, lan);
        if (!info) continue;
        if (info->prefixLen < 8 || info->prefixLen > 30) {
            return std::unexpected(Error(fmt::format("adapter {} reports an unusable prefix /{}", quoteText(info->ifaceName), info->prefixLen)));
        }
        if (!info->gateway.valid()) {
            return std::unexpected(Error(fmt::format("adapter {} has no IPv4 gateway", quoteText(info->ifaceName))));
        }
        return *info;
    }
    return std::unexpected(Error("no adapter carries " + lan.text()));
}

Result<std::vector<AdapterEntry>> fetchAdapterList(const AdapterListSource& source) {
    std::uint32_t size = kAdapterListFirstSize;
    for (int call = 0; call < 3; ++call) {
        AdapterListCall r = source(size);
        if (r.result == 0) return std::move(r.entries);
        if (r.result != kErrorBufferOverflow) {
            return std::unexpected(Error::wrap("GetAdaptersAddresses",
                                               Error::fromCode({static_cast<int>(r.result), std::system_category()})));
        }
    }
    return std::unexpected(Error("GetAdaptersAddresses kept asking for a bigger buffer"));
}

Result<AdapterInfo> discoverClinicAdapterWith(const std::function<Result<std::string>()>& lan,
                                              const AdapterListSource& source) {
    auto text = lan();
    if (!text) return std::unexpected(text.error());
    auto address = IPv4::parse(*text);
    if (!address) return std::unexpected(Error(fmt::format("ParseAddr({}): unable to parse IP", quoteText(*text))));
    auto entries = fetchAdapterList(source);
    if (!entries) return std::unexpected(entries.error());
    return clinicAdapterFrom(*address, *entries);
}

std::string arpReplyMAC(const std::array<std::uint8_t, 8>& buffer, std::uint32_t length) {
    return formatMAC(std::span(buffer.data(), std::min<std::size_t>(length, buffer.size())));
}

}  // namespace qms
