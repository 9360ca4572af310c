// The IP Helper entry points, loaded on first use from the System32 folder only (never from the
// program's folder or the search path), once for the life of the process.
#pragma once

#include "support/windows.hpp"

#include <iphlpapi.h>

namespace qms::win {

struct IpHelper {
    decltype(&::GetAdaptersAddresses) getAdaptersAddresses = nullptr;
    decltype(&::SendARP) sendARP = nullptr;
    decltype(&::FlushIpNetTable2) flushIpNetTable2 = nullptr;
    decltype(&::GetUnicastIpAddressEntry) getUnicastIpAddressEntry = nullptr;
    decltype(&::ConvertInterfaceIndexToLuid) convertInterfaceIndexToLuid = nullptr;
    decltype(&::ConvertInterfaceLuidToGuid) convertInterfaceLuidToGuid = nullptr;
};

// The entry points, or nullptrs where the library or an entry is missing. Thread-safe.
[[nodiscard]] const IpHelper& ipHelper();

}  // namespace qms::win
