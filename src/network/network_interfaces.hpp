// The machine's network interfaces with their flags and addresses, in the system's order.
// One implementation per platform: getifaddrs on POSIX, GetAdaptersAddresses on Windows.
#pragma once

#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/ip.hpp"

namespace qms {

struct InterfaceAddress {
    IPAddress ip;
    bool hasMask = false;  // unicast addresses carry a mask; anycast ones do not
};

struct NetworkInterface {
    std::string name;
    bool up = false;
    bool loopback = false;
    bool addressesUnreadable = false;  // the interface's addresses could not be listed
    std::vector<InterfaceAddress> addresses;
};

// Every interface; an error when the list itself cannot be had.
[[nodiscard]] Result<std::vector<NetworkInterface>> listNetworkInterfaces();

}  // namespace qms
