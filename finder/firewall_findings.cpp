// The firewall's part of the reachability rules (declared in reachability.h).
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "finder/reachability.h"
#include "protocol/wire_names.h"

namespace velmor {

namespace {

using Kind = ReachabilityFinding::Kind;

// What the answers of the search look like to the firewall: the ports they arrive on and
// come from, and whether some answer a multicast request.
struct AnswerTraffic {
    // localPorts and remotePorts run in parallel: index i holds one socket's ports.
    std::vector<std::uint16_t> localPorts; // 0 where the port is not known
    std::vector<std::uint16_t> remotePorts;
    bool multicast = false;
};

AnswerTraffic trafficOf(const std::vector<SocketReport>& sockets) {
    AnswerTraffic traffic;
    for (const SocketReport& socket : sockets) {
        // Sockets that sent nothing, or whose local address starts with "127.", add no traffic.
        if (!socket.sent || socket.localAddress.starts_with("127.")) {
            continue;
        }
        traffic.localPorts.push_back(socket.localPort);
        traffic.remotePorts.push_back(socket.port);
        // Becomes true once any counted socket sent to the discovery multicast group.
        traffic.multicast = traffic.multicast || socket.destination == discoveryMulticastGroup;
    }
    return traffic;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t';
    };
    // Only spaces and tabs are trimmed.
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t value = 0;
    // from_chars must consume the whole text: "49152" gives 49152, while "12a", the empty text and
    // "70000" (over 65535) give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= 0xFFFF
               ? std::optional<std::uint32_t>(value)
               : std::nullopt;
}

// Whether a rule's port list ("*", "8017,49152-65535") takes `port`. A keyword ("RPC")
// names ports the finder never uses; an unknown port (0) is taken only by "*".
bool portsTake(std::string_view list, std::uint16_t port) {
    // "*", even with blanks around it, takes every port, 0 included.
    if (trimmed(list) == "*") {
        return true;
    }
    // Port 0 never matches a list entry; the loop ends when the list is used up.
    while (port != 0 && !list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view part = trimmed(list.substr(0, comma));
        // Without a comma, this part was the last.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const std::size_t dash = part.find('-');
        const auto low = number(part.substr(0, dash));
        // A single port uses its value for both bounds. Example: "49152-65535" takes port 50000. A
        // keyword such as "RPC" fails number() and takes nothing.
        const auto high = dash == std::string_view::npos ? low : number(part.substr(dash + 1));
        if (low && high && *low <= port && port <= *high) {
            return true;
        }
    }
    return false;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        // Only ASCII letters are folded.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Whether `rule` concerns this program's UDP in `profile`, whatever the ports.
bool ruleConcerns(const FirewallRule& rule, FirewallProfile profile, const std::string& program) {
    // profiles is a bit mask tested against the profile's value. A rule with no application
    // concerns every program.
    return (rule.profiles & static_cast<std::uint32_t>(profile)) != 0 &&
           (rule.protocol == udpProtocol || rule.protocol == anyProtocol) &&
           (rule.application.empty() || sameIgnoringCase(rule.application, program));
}

// The first rule that blocks some answer (`allows` false), or that allows every answer.
const FirewallRule* ruleFor(const FirewallState& firewall, FirewallProfile profile,
                            const AnswerTraffic& traffic, bool allows) {
    for (const FirewallRule& rule : firewall.inboundRules) {
        if (rule.allows != allows || !ruleConcerns(rule, profile, firewall.program)) {
            continue;
        }
        // A socket's answers are taken only when both the local and the remote port lists take
        // them.
        const auto takes = [&rule, &traffic](std::size_t at) {
            return portsTake(rule.localPorts, traffic.localPorts[at]) &&
                   portsTake(rule.remotePorts, traffic.remotePorts[at]);
        };
        bool any = false;
        bool every = true;
        for (std::size_t at = 0; at < traffic.localPorts.size(); ++at) {
            const bool taken = takes(at);
            any = any || taken;
            every = every && taken;
        }
        // A blocking rule counts when it takes any socket's answers, an allowing rule only when it
        // takes every socket's. With no traffic, `every` stays true and `any` false: the first
        // concerned allowing rule is returned, and never a blocking one.
        if (allows ? every : any) {
            return &rule;
        }
    }
    return nullptr;
}

std::string profileName(FirewallProfile profile) {
    switch (profile) {
    case FirewallProfile::domain:
        return "Domain";
    case FirewallProfile::privateNetwork:
        return "Private";
    case FirewallProfile::publicNetwork:
        return "Public";
    }
    // A value outside the enum reads as Public.
    return "Public";
}

// The program's file name, as the firewall's settings list it.
std::string programName(const std::string& path) {
    // Both separators are honoured: "C:\bin\finder.exe" gives "finder.exe". A path ending in a
    // separator, or an empty one, gives "this program".
    const std::size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "this program" : name;
}

ReachabilityFinding profileFinding(const FirewallState& firewall, const FirewallProfileState& state,
                                   const AnswerTraffic& traffic) {
    const std::string profile = profileName(state.profile);
    const std::string program = programName(firewall.program);
    const std::string allowIt = "allow " + program + " for UDP";
    // The checks run in a fixed order, and the first that applies is the finding: off, block-all,
    // a blocking rule, an allowing rule, no multicast traffic, unicast responses to multicast off,
    // and last the default.
    if (!state.enabled) {
        return {Kind::firewallOff, profile,
                "The Windows Firewall is off for the " + profile +
                    " profile: it lets the answers in"};
    }
    if (state.blockAllInbound) {
        return {Kind::firewallBlocksAll, profile,
                "The Windows Firewall blocks all inbound traffic for the " + profile +
                    " profile, allowed programs included: switch off \"Block all incoming "
                    "connections\" for it" +
                    (state.profile == FirewallProfile::publicNetwork
                         ? std::string(", or set this network to Private")
                         : std::string())};
    }
    // Blocking rules are searched before allowing ones, so a blocking rule decides even when an
    // allowing rule comes earlier in the list.
    if (const FirewallRule* rule = ruleFor(firewall, state.profile, traffic, false)) {
        return {Kind::firewallRuleBlocks, profile,
                "The inbound rule \"" + rule->name + "\" of the " + profile +
                    " profile blocks UDP answers to " + program +
                    ": disable it, or narrow it to leave this program out"};
    }
    const FirewallRule* allowing = ruleFor(firewall, state.profile, traffic, true);
    if (allowing != nullptr) {
        return {Kind::firewallLetsIn, profile,
                "The Windows Firewall lets the answers in for the " + profile +
                    " profile: the inbound rule \"" + allowing->name + "\" allows them"};
    }
    // Without multicast requests, the answers come back as replies to this program's own unicast
    // requests.
    if (!traffic.multicast) {
        return {Kind::firewallLetsIn, profile,
                "The Windows Firewall lets the answers of the hosts asked in for the " + profile +
                    " profile, as replies to this program's requests"};
    }
    if (state.unicastResponsesToMulticastDisabled) {
        // The remedy depends on the profile: the domain's administrator for Domain, allowing the
        // program for Private, and for Public also setting the network to Private.
        const std::string remedy = state.profile == FirewallProfile::domain
                                       ? "ask the domain's administrator to " + allowIt
                                   : state.profile == FirewallProfile::privateNetwork
                                       ? allowIt
                                       : "set this network to Private, or " + allowIt;
        return {Kind::firewallUnicastOff, profile,
                "Unicast answers to multicast are switched off for the " + profile +
                    " profile: " + remedy};
    }
    return {Kind::firewallLetsIn, profile,
            "The Windows Firewall lets unicast answers to multicast in for the " + profile +
                " profile only for about 3 s after each request: an instrument that answers "
                "later is missed; " +
                allowIt + " to let every answer in"};
}

} // namespace

std::vector<ReachabilityFinding> findFirewallFindings(const FirewallState& firewall,
                                                      const std::vector<SocketReport>& sockets) {
    const std::string check =
        ": check in its settings that " + programName(firewall.program) + " may receive UDP";
    // An unreadable state and a missing active profile each give a single finding, and no profile
    // is examined.
    if (!firewall.unreadable.empty()) {
        return {{Kind::firewallUnreadable, "Windows Firewall",
                 "The Windows Firewall's state could not be read (" + firewall.unreadable + ")" +
                     check}};
    }
    if (firewall.activeProfiles.empty()) {
        return {{Kind::firewallUnreadable, "Windows Firewall",
                 "The Windows Firewall names no active profile" + check}};
    }
    // The traffic is computed once and shared by every profile.
    const AnswerTraffic traffic = trafficOf(sockets);
    std::vector<ReachabilityFinding> findings;
    // One finding per active profile, in the order the state lists them.
    for (const FirewallProfileState& state : firewall.activeProfiles) {
        findings.push_back(profileFinding(firewall, state, traffic));
    }
    return findings;
}

} // namespace velmor
