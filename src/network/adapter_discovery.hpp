// Finding the clinic adapter (the one carrying the LAN address) in the system's adapter list.
// The Windows layer copies each list entry into an AdapterEntry; the matching, the record and its
// checks are decided here, portably.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "network/hooks.hpp"

namespace qms {

// A socket address as its raw bytes (empty when absent).
using SocketAddressBytes = std::vector<std::uint8_t>;

// One entry of the adapter list, field for field.
struct AdapterEntry {
    std::uint32_t ifIndex = 0;
    std::uint32_t operStatus = 0;  // 1 is "up"
    std::string friendlyName;      // UTF-8
    std::array<std::uint8_t, 8> physicalAddress{};
    std::uint32_t physicalAddressLength = 0;
    struct Unicast {
        SocketAddressBytes address;
        std::uint8_t onLinkPrefixLength = 0;
        // Windows' duplicate address detection (IP_DAD_STATE): 0 invalid or not told, 1 tentative
        // (still checking), 2 duplicate, 3 deprecated, 4 preferred.
        std::uint32_t dadState = 0;
    };
    std::vector<Unicast> unicast;
    std::vector<SocketAddressBytes> gateways;
    std::vector<SocketAddressBytes> dnsServers;
};

// The IPv4 address of an AF_INET (2) socket address: the family in the first two bytes, the four
// address bytes at offsets 4 to 7. Nothing for an absent, short or other-family address.
[[nodiscard]] std::optional<IPv4> sockaddrV4(std::span<const std::uint8_t> address);

// What Windows' duplicate address detection says of an address (IP_DAD_STATE): true when another
// device was found using it, false when it is in use as this machine's alone (preferred or
// deprecated); nothing while it is still being checked or when the system does not tell.
[[nodiscard]] std::optional<bool> duplicateFromDadState(std::uint32_t dadState);

// What one GetUnicastIpAddressEntry call for `address` on an interface tells: on success (0) the
// row's DadState; nothing when that interface does not carry the address (1168, ERROR_NOT_FOUND)
// or is gone (2, ERROR_FILE_NOT_FOUND); any other result is an error "GetUnicastIpAddressEntry
// <address>: <cause>".
[[nodiscard]] Result<std::optional<std::uint32_t>> addressDadStateFromRow(std::uint32_t result, std::uint32_t dadState,
                                                                          IPv4 address);

// The record for an entry that is up and carries `address`; nothing otherwise.
[[nodiscard]] std::optional<AdapterInfo> adapterFromEntry(const AdapterEntry& entry, IPv4 address);

// The first entry that matches, checked: prefix 8 to 30, an IPv4 gateway. Errors name the adapter
// or "no adapter carries <address>".
[[nodiscard]] Result<AdapterInfo> clinicAdapterFrom(IPv4 lan, const std::vector<AdapterEntry>& entries);

// One call of the list function with a buffer of exactly `sizeWord` bytes: its result code (0, 111
// for "buffer overflow" with the needed size stored in `sizeWord`, or another system error) and,
// on 0, the entries.
struct AdapterListCall {
    std::uint32_t result = 0;
    std::vector<AdapterEntry> entries;
};
using AdapterListSource = std::function<AdapterListCall(std::uint32_t& sizeWord)>;

inline constexpr std::uint32_t kAdapterListFirstSize = 15360;

// At most three calls, starting at 15360 bytes and growing as asked.
[[nodiscard]] Result<std::vector<AdapterEntry>> fetchAdapterList(const AdapterListSource& source);

// lanIPv4, then the list, then the match and its checks.
[[nodiscard]] Result<AdapterInfo> discoverClinicAdapterWith(const std::function<Result<std::string>()>& lan,
                                                            const AdapterListSource& source);

// The MAC text of a SendARP reply: the first min(length, 8) bytes of the buffer.
[[nodiscard]] std::string arpReplyMAC(const std::array<std::uint8_t, 8>& buffer, std::uint32_t length);

}  // namespace qms
