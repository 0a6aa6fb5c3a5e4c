// What one search did, told for a person who wonders why it found
// nothing, from the search's own counters.
#pragma once

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "discovery/search_statistics.h"
#include "finder/device_selection.h"
#include "finder/reachability.h"
#include "net/firewall_state.h"
#include "protocol/server_info.h"

namespace velmor {

struct Diagnosis {
    SearchStatistics statistics;
    bool unicast = false; // the hosts were asked directly
    std::size_t servers = 0;
    std::size_t listed = 0;
    std::vector<LeftOutDevice> leftOut;
    // Instruments heard but out of reach, and adapters that explain an empty search.
    std::vector<ReachabilityFinding> reachability;
    // Why nothing was listed (only then), and answers the system dropped (whenever it did).
    std::vector<std::string> hints;
};

// `servers` are the search's records, `listed` the number of devices it shows and
// `subnets` this computer's (a host asked by unicast is reached by a route, so only the
// adapters are looked at then).
Diagnosis diagnose(const SearchStatistics& statistics, const std::list<ServerInfo>& servers,
                   SelectionMode mode, std::size_t listed, bool unicast,
                   const std::vector<LocalSubnet>& subnets = {});

// The firewall's findings join the reachability findings when the firewall may explain
// the search: nothing was listed, or `devicesMissing` (a device that an earlier search
// listed did not answer this one). Only then is `readFirewall` asked; where it gives
// none (no firewall that the finder reads) nothing is added.
void addFirewallFindings(
    Diagnosis& diagnosis, bool devicesMissing,
    const std::function<std::optional<FirewallState>()>& readFirewall = readFirewallState);

// The report as lines of text; texts from the network are made terminal-safe.
std::string diagnosisText(const Diagnosis& diagnosis);

} // namespace velmor
