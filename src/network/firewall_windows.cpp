// The firewall's state as Windows' own firewall holds it, through its COM interface
// (INetFwPolicy2): the current profiles, whether it is on for each, and the inbound rules, copied
// into portable records for judgeFirewall. Never text, which Windows localises.
#include "network/firewall.hpp"
#include "network/network_windows.hpp"
#include "support/format.hpp"
#include "support/system.hpp"
#include "support/windows.hpp"

#include <netfw.h>
#include <oleauto.h>

namespace qms {

namespace {

// HNetCfg.FwPolicy2
constexpr GUID kNetFwPolicy2 = {0xe2b3c97f, 0x6ae1, 0x41ac, {0x81, 0x7a, 0xf6, 0xf9, 0x21, 0x66, 0xd7, 0xdd}};
// More rules than any PC holds: a bound on the walk, whatever the enumerator says.
constexpr int kRuleLimit = 20000;

template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p != nullptr) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

std::string text(BSTR value) {
    std::string out = value != nullptr ? win::narrow({value, ::SysStringLen(value)}) : std::string();
    ::SysFreeString(value);
    return out;
}

Error comError(std::string_view what, HRESULT hr) {
    return Error(fmt::format("firewall: {}: HRESULT {:#010x}", what, static_cast<std::uint32_t>(hr)));
}

FirewallRule ruleFrom(INetFwRule* rule) {
    FirewallRule r;
    BSTR value = nullptr;
    if (SUCCEEDED(rule->get_Name(&value))) r.name = text(value);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    r.enabled = SUCCEEDED(rule->get_Enabled(&enabled)) && enabled != VARIANT_FALSE;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    r.allow = SUCCEEDED(rule->get_Action(&action)) && action == NET_FW_ACTION_ALLOW;
    long profiles = 0, protocol = 256;
    if (SUCCEEDED(rule->get_Profiles(&profiles))) r.profiles = static_cast<std::uint32_t>(profiles);
    if (SUCCEEDED(rule->get_Protocol(&protocol))) r.protocol = static_cast<std::int32_t>(protocol);
    value = nullptr;
    r.localPorts = SUCCEEDED(rule->get_LocalPorts(&value)) ? text(value) : std::string("*");
    value = nullptr;
    if (SUCCEEDED(rule->get_ApplicationName(&value))) r.application = text(value);
    return r;
}

// The facts, on a thread where COM is (or is made) usable.
Result<FirewallFacts> readFacts() {
    ComPtr<INetFwPolicy2> policy;
    HRESULT hr = ::CoCreateInstance(kNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                    reinterpret_cast<void**>(policy.out()));
    if (FAILED(hr)) return std::unexpected(comError("create the policy", hr));
    FirewallFacts facts;
    long current = 0;
    if (FAILED(hr = policy->get_CurrentProfileTypes(&current))) return std::unexpected(comError("read the current profiles", hr));
    facts.currentProfiles = static_cast<std::uint32_t>(current);
    for (const NET_FW_PROFILE_TYPE2 profile : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
        VARIANT_BOOL on = VARIANT_TRUE;
        if ((facts.currentProfiles & profile) == 0) continue;
        if (FAILED(hr = policy->get_FirewallEnabled(profile, &on))) return std::unexpected(comError("read whether it is on", hr));
        if (on != VARIANT_FALSE) facts.enabledProfiles |= profile;
    }
    ComPtr<INetFwRules> rules;
    if (FAILED(hr = policy->get_Rules(rules.out()))) return std::unexpected(comError("read the rules", hr));
    ComPtr<IUnknown> enumerator;
    if (FAILED(hr = rules->get__NewEnum(enumerator.out()))) return std::unexpected(comError("list the rules", hr));
    ComPtr<IEnumVARIANT> each;
    if (FAILED(hr = enumerator->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(each.out())))) {
        return std::unexpected(comError("list the rules", hr));
    }
    for (int n = 0; n < kRuleLimit; ++n) {
        VARIANT item;
        ::VariantInit(&item);
        ULONG fetched = 0;
        if (each->Next(1, &item, &fetched) != S_OK || fetched == 0) break;
        ComPtr<INetFwRule> rule;
        if (item.vt == VT_DISPATCH && item.pdispVal != nullptr &&
            SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), reinterpret_cast<void**>(rule.out())))) {
            NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
            if (SUCCEEDED(rule->get_Direction(&direction)) && direction == NET_FW_RULE_DIR_IN) {
                facts.inbound.push_back(ruleFrom(rule.p));
            }
        }
        ::VariantClear(&item);
    }
    return facts;
}

}  // namespace

Result<FirewallFinding> winFirewallCheck(std::int64_t port) { return winFirewallCheckFor(port, sys::executablePath()); }

Result<FirewallFinding> winFirewallCheckFor(std::int64_t port, std::string_view program) {
    // Status builds run on a pool thread of their own: COM is made usable there for this call.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto facts = readFacts();
    if (SUCCEEDED(init)) ::CoUninitialize();
    if (!facts) return std::unexpected(facts.error());
    return judgeFirewall(*facts, port, program);
}

}  // namespace qms
