// Why an instrument that answered may still be out of reach, and why nothing may have
// been found, from this computer's subnets and the addresses the answers came from, and
// from the firewall's settings. Pure: the subnets, addresses and settings come in, the
// findings go out.
#pragma once

#include <string>
#include <vector>

#include "discovery/search_statistics.h"
#include "net/firewall_state.h"
#include "net/local_subnets.h"

namespace velmor {

struct ReachabilityFinding {
    enum class Kind {
        unreachable,    // the instrument is in none of this computer's subnets
        linkLocal,      // the instrument is on 169.254.0.0/16 and no local adapter is
        onlyLinkLocal,  // an adapter has nothing but a 169.254 address: no DHCP answer
        virtualAdapter, // an adapter that is likely virtual or a VPN (told when none found)
        // The Windows Firewall, per active profile:
        firewallUnreadable, // its state could not be read (one finding, for no profile)
        firewallOff,        // off for the profile
        firewallLetsIn,     // on, and answers come in (by a rule, or for a while)
        firewallBlocksAll,  // the profile blocks all inbound traffic
        firewallRuleBlocks, // an enabled inbound rule blocks the answers
        firewallUnicastOff, // unicast answers to multicast are switched off, no rule allows
    };
    Kind kind = Kind::unreachable;
    // the instrument's address, the adapter's name, the firewall profile ("Public"), or
    // "Windows Firewall" when no profile was read
    std::string subject;
    std::string text; // what was found and what to do, for a person
};

const char* kindName(ReachabilityFinding::Kind kind);

// `instruments` are the addresses the answers came from, repeats allowed; adapters are
// named as likely virtual only when `nothingListed`.
std::vector<ReachabilityFinding> findReachability(const std::vector<LocalSubnet>& subnets,
                                                  const std::vector<std::string>& instruments,
                                                  bool nothingListed);

// What the firewall does to the answers of a search whose sockets are `sockets`: one
// finding when its state could not be read; otherwise one per active profile, what keeps
// the answers out with what to do, or what lets them in. Loopback is not filtered, so
// only the other sockets count; the setting for unicast answers to multicast counts only
// when a request went to the multicast group. A rule blocks when it matches any socket's
// answers and allows when it matches every socket's.
std::vector<ReachabilityFinding> findFirewallFindings(const FirewallState& firewall,
                                                      const std::vector<SocketReport>& sockets);

} // namespace velmor
