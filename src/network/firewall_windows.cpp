// The firewall's state as Windows' own firewall holds it, through its COM interfaces: the policy
// (INetFwPolicy2: the current profiles; per profile whether it is on, "block all incoming
// connections" and the default inbound action; whether a rule added here takes effect; the
// inbound rules), the other firewalls registered with Windows (INetFwProducts), and the profile of
// the clinic adapter's network. All copied into portable records for judgeFirewall; never text,
// which Windows localises.
#include "network/firewall.hpp"
#include "network/com_windows.hpp"
#include "network/network_windows.hpp"
#include "support/system.hpp"

#include <netfw.h>

#include <vector>

namespace qms {

namespace {

using win::ComPtr;
using win::comError;

// HNetCfg.FwPolicy2 and HNetCfg.FwProducts.
constexpr GUID kNetFwPolicy2 = {0xe2b3c97f, 0x6ae1, 0x41ac, {0x81, 0x7a, 0xf6, 0xf9, 0x21, 0x66, 0xd7, 0xdd}};
constexpr GUID kNetFwProducts = {0xcc19079b, 0x8272, 0x4d73, {0xbb, 0x70, 0xcd, 0xb5, 0x33, 0x52, 0x7b, 0x61}};
// More rules than any PC holds: a bound on the walk, whatever the enumerator says. Likewise for
// the registered firewalls and the categories each names.
constexpr int kRuleLimit = 20000, kProductLimit = 64, kCategoryLimit = 16;

Error fwError(std::string_view what, HRESULT hr) { return comError("firewall: " + std::string(what), hr); }

FirewallRule ruleFrom(INetFwRule* rule) {
    FirewallRule r;
    BSTR value = nullptr;
    if (SUCCEEDED(rule->get_Name(&value))) r.name = win::takeText(value);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    r.enabled = SUCCEEDED(rule->get_Enabled(&enabled)) && enabled != VARIANT_FALSE;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    r.allow = SUCCEEDED(rule->get_Action(&action)) && action == NET_FW_ACTION_ALLOW;
    long profiles = 0, protocol = 256;
    if (SUCCEEDED(rule->get_Profiles(&profiles))) r.profiles = static_cast<std::uint32_t>(profiles);
    if (SUCCEEDED(rule->get_Protocol(&protocol))) r.protocol = static_cast<std::int32_t>(protocol);
    value = nullptr;
    r.localPorts = SUCCEEDED(rule->get_LocalPorts(&value)) ? win::takeText(value) : std::string("*");
    value = nullptr;
    if (SUCCEEDED(rule->get_ApplicationName(&value))) r.application = win::takeText(value);
    return r;
}

// Per profile: on or off, "block all incoming connections", and the default inbound action. Each
// is asked of one profile at a time, as the documentation asks.
Status readProfileSettings(INetFwPolicy2* policy, FirewallFacts& facts) {
    for (const NET_FW_PROFILE_TYPE2 profile : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
        const auto bit = static_cast<std::uint32_t>(profile);
        VARIANT_BOOL on = VARIANT_TRUE, blockAll = VARIANT_FALSE;
        NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
        HRESULT hr;
        if (FAILED(hr = policy->get_FirewallEnabled(profile, &on))) return std::unexpected(fwError("read whether it is on", hr));
        if (FAILED(hr = policy->get_BlockAllInboundTraffic(profile, &blockAll))) {
            return std::unexpected(fwError("read whether it blocks all incoming connections", hr));
        }
        if (FAILED(hr = policy->get_DefaultInboundAction(profile, &action))) {
            return std::unexpected(fwError("read the default inbound action", hr));
        }
        if (on != VARIANT_FALSE) facts.enabledProfiles |= bit;
        if (blockAll != VARIANT_FALSE) facts.blockAllProfiles |= bit;
        if (action == NET_FW_ACTION_ALLOW) facts.defaultAllowProfiles |= bit;
    }
    NET_FW_MODIFY_STATE state = NET_FW_MODIFY_STATE_OK;
    if (HRESULT hr = policy->get_LocalPolicyModifyState(&state); FAILED(hr)) {
        return std::unexpected(fwError("read whether its own rules take effect", hr));
    }
    facts.modifyState = state == NET_FW_MODIFY_STATE_GP_OVERRIDE      ? FirewallModifyState::groupPolicy
                        : state == NET_FW_MODIFY_STATE_INBOUND_BLOCKED ? FirewallModifyState::inboundBlocked
                                                                       : FirewallModifyState::ok;
    return {};
}

Status readInboundRules(INetFwPolicy2* policy, FirewallFacts& facts) {
    ComPtr<INetFwRules> rules;
    HRESULT hr;
    if (FAILED(hr = policy->get_Rules(rules.out()))) return std::unexpected(fwError("read the rules", hr));
    ComPtr<IUnknown> enumerator;
    if (FAILED(hr = rules->get__NewEnum(enumerator.out()))) return std::unexpected(fwError("list the rules", hr));
    ComPtr<IEnumVARIANT> each;
    if (FAILED(hr = enumerator->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(each.out())))) {
        return std::unexpected(fwError("list the rules", hr));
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
    return {};
}

// The policy's facts, on a thread where COM is (or is made) usable.
Result<FirewallFacts> readPolicy() {
    ComPtr<INetFwPolicy2> policy;
    HRESULT hr = ::CoCreateInstance(kNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                    reinterpret_cast<void**>(policy.out()));
    if (FAILED(hr)) return std::unexpected(fwError("create the policy", hr));
    FirewallFacts facts;
    long current = 0;
    if (FAILED(hr = policy->get_CurrentProfileTypes(&current))) return std::unexpected(fwError("read the current profiles", hr));
    facts.currentProfiles = static_cast<std::uint32_t>(current);
    if (auto settings = readProfileSettings(policy.p, facts); !settings) return std::unexpected(settings.error());
    if (auto rules = readInboundRules(policy.p, facts); !rules) return std::unexpected(rules.error());
    return facts;
}

// The rule categories a product names: a SAFEARRAY of VARIANTs holding integers (or of integers).
std::vector<std::int32_t> categoriesOf(const VARIANT& value) {
    std::vector<std::int32_t> out;
    if ((value.vt & VT_ARRAY) == 0 || value.parray == nullptr || ::SafeArrayGetDim(value.parray) != 1) return out;
    LONG low = 0, high = -1;
    if (FAILED(::SafeArrayGetLBound(value.parray, 1, &low)) || FAILED(::SafeArrayGetUBound(value.parray, 1, &high))) return out;
    for (LONG i = low; i <= high && out.size() < kCategoryLimit; ++i) {
        if ((value.vt & VT_TYPEMASK) == VT_I4) {
            LONG n = 0;
            if (SUCCEEDED(::SafeArrayGetElement(value.parray, &i, &n))) out.push_back(static_cast<std::int32_t>(n));
        } else if ((value.vt & VT_TYPEMASK) == VT_VARIANT) {
            VARIANT element;
            ::VariantInit(&element);
            VARIANT asInt;
            ::VariantInit(&asInt);
            if (SUCCEEDED(::SafeArrayGetElement(value.parray, &i, &element)) &&
                SUCCEEDED(::VariantChangeType(&asInt, &element, 0, VT_I4))) {
                out.push_back(static_cast<std::int32_t>(asInt.lVal));
            }
            ::VariantClear(&asInt);
            ::VariantClear(&element);
        }
    }
    return out;
}

// The firewalls registered with Windows; none when they cannot be listed (as under Wine), and then
// Windows' own settings decide as before.
std::vector<FirewallProduct> readProducts() {
    std::vector<FirewallProduct> products;
    ComPtr<INetFwProducts> registered;
    if (FAILED(::CoCreateInstance(kNetFwProducts, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwProducts),
                                  reinterpret_cast<void**>(registered.out())))) {
        return products;
    }
    long count = 0;
    if (FAILED(registered->get_Count(&count))) return products;
    for (long i = 0; i < count && i < kProductLimit; ++i) {
        ComPtr<INetFwProduct> product;
        if (FAILED(registered->Item(i, product.out())) || product.p == nullptr) continue;
        FirewallProduct p;
        BSTR name = nullptr;
        if (SUCCEEDED(product->get_DisplayName(&name))) p.name = win::takeText(name);
        VARIANT categories;
        ::VariantInit(&categories);
        if (SUCCEEDED(product->get_RuleCategories(&categories))) p.categories = categoriesOf(categories);
        ::VariantClear(&categories);
        products.push_back(std::move(p));
    }
    return products;
}

}  // namespace

ProgramPaths windowsProgramPaths() {
    return {winExpandEnvironment, [](std::string_view a, std::string_view b) {
                const std::wstring wa = win::widen(a), wb = win::widen(b);
                return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                                              TRUE) == CSTR_EQUAL;
            }};
}

std::string winExpandEnvironment(std::string_view text) {
    const std::wstring source = win::widen(text);
    std::wstring out(source.size() + 64, L'\0');
    // The answer counts the terminating zero; a buffer too small gets the size it needs.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD needed = ::ExpandEnvironmentStringsW(source.c_str(), out.data(), static_cast<DWORD>(out.size()));
        if (needed == 0) return std::string(text);
        if (needed <= out.size()) {
            out.resize(needed - 1);
            return win::narrow(out);
        }
        out.assign(needed, L'\0');
    }
    return std::string(text);
}

Result<FirewallFinding> winFirewallCheck(std::int64_t port) { return winFirewallCheckFor(port, sys::executablePath()); }

Result<FirewallFinding> winFirewallCheckFor(std::int64_t port, std::string_view program) {
    // Status builds run on a pool thread of their own: COM is made usable there for this call.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto facts = readPolicy();
    if (facts) {
        facts->takenOverBy = firewallsTakingOver(readProducts());
        facts->clinicProfiles = winClinicAdapterProfiles();
    }
    if (SUCCEEDED(init)) ::CoUninitialize();
    if (!facts) return std::unexpected(facts.error());
    return judgeFirewall(*facts, port, program, windowsProgramPaths());
}

}  // namespace qms
