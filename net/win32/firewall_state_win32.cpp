// Windows: the firewall's policy through hnetcfg's INetFwPolicy2. Every call's result is
// logged at debug, so that rbfind -v shows what the system answered.
#include "net/firewall_state.h"

#include <windows.h>

#include <netfw.h>
#include <oleauto.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include <boost/locale/encoding_utf.hpp>

#include <KVLogger>

namespace velmor {

namespace {

using logging::LogMessage;

// A firewall holds a few hundred rules; this bound keeps the reading short and its
// memory small whatever the system holds.
constexpr std::size_t ruleLimit = 20'000;

constexpr std::array<FirewallProfile, 3> profiles{
    FirewallProfile::domain, FirewallProfile::privateNetwork, FirewallProfile::publicNetwork};

std::string hresultText(HRESULT result) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%08lX", static_cast<unsigned long>(result));
    return text.data();
}

std::string utf8(const wchar_t* text) {
    return text == nullptr ? std::string()
                           : boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

// An interface pointer released when it goes.
template <typename Interface> class Held {
public:
    Held() = default;
    ~Held() {
        if (pointer != nullptr) {
            pointer->Release();
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Interface** put() { return &pointer; }
    void** putVoid() { return reinterpret_cast<void**>(&pointer); }
    Interface* operator->() const { return pointer; }
    Interface& operator*() const { return *pointer; }

private:
    Interface* pointer = nullptr;
};

// A BSTR freed when it goes.
class HeldText {
public:
    HeldText() = default;
    ~HeldText() { SysFreeString(text); }
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;
    BSTR* put() { return &text; }
    std::string utf8Text() const { return utf8(text); }

private:
    BSTR text = nullptr;
};

// COM on this thread for the reading, ended as it was begun: a thread that has COM
// already keeps it, in whatever model it chose.
class ComOnThisThread {
public:
    ComOnThisThread() : begun(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComOnThisThread() {
        if (begun) {
            CoUninitialize();
        }
    }
    ComOnThisThread(const ComOnThisThread&) = delete;
    ComOnThisThread& operator=(const ComOnThisThread&) = delete;

private:
    bool begun;
};

// Logs a call's result; a failure becomes the state's reason for being unreadable.
bool called(HRESULT result, const std::string& call, FirewallState& state) {
    LogMessage(logging::debug) << "Firewall: " << call << " returned " << hresultText(result);
    if (FAILED(result)) {
        state.unreadable = call + " failed (" + hresultText(result) + ")";
        return false;
    }
    return true;
}

std::string programPath() {
    std::wstring path(MAX_PATH, L'\0');
    // A path longer than the buffer is cut to fit it: grow until it fits, within reason.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return utf8(path.c_str());
        }
        path.resize(path.size() * 2);
    }
    return {};
}

// A rule's program as the system would run it: "%ProgramFiles%\..." expanded.
std::string expandedPath(const std::string& path) {
    if (path.find('%') == std::string::npos) {
        return path;
    }
    const std::wstring wide = boost::locale::conv::utf_to_utf<wchar_t>(path);
    std::wstring expanded(32'768, L'\0'); // the longest a value of the environment can be
    const DWORD length = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(),
                                                   static_cast<DWORD>(expanded.size()));
    if (length == 0 || length > expanded.size()) {
        return path;
    }
    expanded.resize(length - 1); // without its NUL
    return utf8(expanded.c_str());
}

bool readProfiles(INetFwPolicy2& policy, FirewallState& state) {
    LONG current = 0;
    if (!called(policy.get_CurrentProfileTypes(&current), "get_CurrentProfileTypes", state)) {
        return false;
    }
    for (const FirewallProfile profile : profiles) {
        const auto bit = static_cast<LONG>(profile);
        if ((current & bit) == 0) {
            continue;
        }
        const auto type = static_cast<NET_FW_PROFILE_TYPE2>(bit);
        VARIANT_BOOL enabled = VARIANT_FALSE;
        VARIANT_BOOL blockAll = VARIANT_FALSE;
        VARIANT_BOOL unicastOff = VARIANT_FALSE;
        const std::string of = "(" + std::to_string(bit) + ")";
        if (!called(policy.get_FirewallEnabled(type, &enabled), "get_FirewallEnabled" + of,
                    state) ||
            !called(policy.get_BlockAllInboundTraffic(type, &blockAll),
                    "get_BlockAllInboundTraffic" + of, state) ||
            !called(policy.get_UnicastResponsesToMulticastBroadcastDisabled(type, &unicastOff),
                    "get_UnicastResponsesToMulticastBroadcastDisabled" + of, state)) {
            return false;
        }
        state.activeProfiles.push_back({profile, enabled != VARIANT_FALSE,
                                        blockAll != VARIANT_FALSE, unicastOff != VARIANT_FALSE});
    }
    return true;
}

// One rule, when it is an enabled inbound one whose properties could all be read.
std::optional<FirewallRule> readRule(INetFwRule& rule) {
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(rule.get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN ||
        FAILED(rule.get_Enabled(&enabled)) || enabled == VARIANT_FALSE) {
        return std::nullopt;
    }
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    LONG profileBits = 0;
    LONG protocol = 0;
    HeldText name;
    HeldText localPorts;
    HeldText remotePorts;
    HeldText application;
    if (FAILED(rule.get_Action(&action)) || FAILED(rule.get_Profiles(&profileBits)) ||
        FAILED(rule.get_Protocol(&protocol)) || FAILED(rule.get_Name(name.put())) ||
        FAILED(rule.get_LocalPorts(localPorts.put())) ||
        FAILED(rule.get_RemotePorts(remotePorts.put())) ||
        FAILED(rule.get_ApplicationName(application.put()))) {
        LogMessage(logging::debug) << "Firewall: an inbound rule could not be read";
        return std::nullopt;
    }
    FirewallRule read;
    read.name = name.utf8Text();
    read.allows = action == NET_FW_ACTION_ALLOW;
    read.profiles = static_cast<std::uint32_t>(profileBits);
    read.protocol = static_cast<int>(protocol);
    // A rule without ports names none: every port.
    read.localPorts = localPorts.utf8Text().empty() ? "*" : localPorts.utf8Text();
    read.remotePorts = remotePorts.utf8Text().empty() ? "*" : remotePorts.utf8Text();
    read.application = expandedPath(application.utf8Text());
    return read;
}

bool readRules(INetFwPolicy2& policy, FirewallState& state) {
    Held<INetFwRules> rules;
    Held<IUnknown> enumerator;
    Held<IEnumVARIANT> each;
    if (!called(policy.get_Rules(rules.put()), "get_Rules", state) ||
        !called(rules->get__NewEnum(enumerator.put()), "INetFwRules::get__NewEnum", state) ||
        !called(enumerator->QueryInterface(__uuidof(IEnumVARIANT), each.putVoid()), "IEnumVARIANT",
                state)) {
        return false;
    }
    std::size_t seen = 0;
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    while (seen < ruleLimit && each->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        ++seen;
        Held<INetFwRule> rule;
        if (item.vt == VT_DISPATCH && item.pdispVal != nullptr &&
            SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), rule.putVoid()))) {
            if (std::optional<FirewallRule> read = readRule(*rule)) {
                state.inboundRules.push_back(std::move(*read));
            }
        }
        VariantClear(&item);
    }
    LogMessage(logging::debug) << "Firewall: " << seen << " rules, " << state.inboundRules.size()
                               << " enabled inbound";
    return true;
}

} // namespace

std::optional<FirewallState> readFirewallState() {
    FirewallState state;
    const ComOnThisThread com;
    Held<INetFwPolicy2> policy;
    if (!called(CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER,
                                 __uuidof(INetFwPolicy2), policy.putVoid()),
                "CoCreateInstance(NetFwPolicy2)", state)) {
        return state;
    }
    state.program = programPath();
    if (readProfiles(*policy, state)) {
        readRules(*policy, state);
    }
    if (!state.unreadable.empty()) {
        state.activeProfiles.clear();
        state.inboundRules.clear();
    }
    return state;
}

} // namespace velmor
