// Loading iphlpapi.dll from System32, once.
#include "network/iphlpapi_windows.hpp"

#include <mutex>

namespace qms::win {

const IpHelper& ipHelper() {
    static IpHelper helper;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        HMODULE lib = ::LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (lib == nullptr) return;
        helper.getAdaptersAddresses =
            reinterpret_cast<decltype(&::GetAdaptersAddresses)>(reinterpret_cast<void*>(::GetProcAddress(lib, "GetAdaptersAddresses")));
        helper.sendARP = reinterpret_cast<decltype(&::SendARP)>(reinterpret_cast<void*>(::GetProcAddress(lib, "SendARP")));
        helper.flushIpNetTable2 =
            reinterpret_cast<decltype(&::FlushIpNetTable2)>(reinterpret_cast<void*>(::GetProcAddress(lib, "FlushIpNetTable2")));
        helper.getUnicastIpAddressEntry = reinterpret_cast<decltype(&::GetUnicastIpAddressEntry)>(
            reinterpret_cast<void*>(::GetProcAddress(lib, "GetUnicastIpAddressEntry")));
        helper.convertInterfaceIndexToLuid = reinterpret_cast<decltype(&::ConvertInterfaceIndexToLuid)>(
            reinterpret_cast<void*>(::GetProcAddress(lib, "ConvertInterfaceIndexToLuid")));
        helper.convertInterfaceLuidToGuid = reinterpret_cast<decltype(&::ConvertInterfaceLuidToGuid)>(
            reinterpret_cast<void*>(::GetProcAddress(lib, "ConvertInterfaceLuidToGuid")));
    });
    return helper;
}

}  // namespace qms::win
