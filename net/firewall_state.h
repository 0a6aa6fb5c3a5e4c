// The Windows Firewall's settings that decide whether discovery answers come in, as the
// system reports them. Only Windows has a firewall that the finder reads; elsewhere there
// is nothing to read and the diagnosis says nothing about a firewall.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

// The network profiles, numbered as the firewall numbers them (NET_FW_PROFILE2_*).
enum class FirewallProfile : std::uint32_t { domain = 1, privateNetwork = 2, publicNetwork = 4 };

// The settings of one active profile that can keep answers out.
struct FirewallProfileState {
    FirewallProfile profile = FirewallProfile::publicNetwork;
    bool enabled = false;
    bool blockAllInbound = false;
    bool unicastResponsesToMulticastDisabled = false;
};

// The firewall's number for a rule of every protocol; UDP is 17.
inline constexpr int anyProtocol = 256;
inline constexpr int udpProtocol = 17;

// An enabled inbound rule, with what decides whether it applies to an answer.
struct FirewallRule {
    std::string name;           // UTF-8, as the firewall shows it
    bool allows = true;         // false: it blocks
    std::uint32_t profiles = 0; // FirewallProfile bits of the profiles it applies to
    int protocol = anyProtocol; // IANA number
    // "*", or port numbers and ranges separated by commas ("8017,49152-65535"), or one of
    // the firewall's keywords ("RPC"), as the firewall gives them.
    std::string localPorts = "*";
    std::string remotePorts = "*";
    // The program's full path with environment variables expanded; empty for every program.
    std::string application;
};

struct FirewallState {
    // Empty when the state was read; otherwise which call failed and how, for the user.
    std::string unreadable;
    std::string program; // this program's full path, as the rules name programs
    std::vector<FirewallProfileState> activeProfiles;
    std::vector<FirewallRule> inboundRules; // the enabled ones only
};

#ifdef _WIN32
// Reads the firewall through its COM interface (INetFwPolicy2) on the calling thread; no
// administrator rights are needed to read. A failure of the system is told in
// `unreadable`, never thrown.
std::optional<FirewallState> readFirewallState();
#else
// No firewall that the finder reads on this system.
inline std::optional<FirewallState> readFirewallState() {
    return std::nullopt;
}
#endif

} // namespace velmor
