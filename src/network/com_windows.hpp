// What the COM readers of the firewall and the network list share: an owning interface pointer, a
// BSTR taken into UTF-8, and an HRESULT as an error value. Only *_windows.cpp include it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/format.hpp"
#include "support/windows.hpp"

#include <oleauto.h>

namespace qms::win {

template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p != nullptr) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// The text of a BSTR the callee allocated, which is freed.
inline std::string takeText(BSTR value) {
    std::string out = value != nullptr ? narrow({value, ::SysStringLen(value)}) : std::string();
    ::SysFreeString(value);
    return out;
}

// "<clause>: HRESULT 0x8000ffff".
inline Error comError(std::string_view clause, HRESULT hr) {
    return Error(fmt::format("{}: HRESULT {:#010x}", clause, static_cast<std::uint32_t>(hr)));
}

}  // namespace qms::win
