// What a caller chooses about one search: the same struct comes from rbfind's command
// line or the window and reaches the engine unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "protocol/server_info.h"

namespace velmor {

// The receive buffer each discovery socket asks for: a burst of 5,000 instruments
// answering at once on loopback takes about 6.4 MB of the kernel's bookkeeping, which
// Linux counts as twice what a program asks. A system may grant less (Linux caps it at
// net.core.rmem_max); the search reads back what it got.
inline constexpr int defaultReceiveBufferBytes = 4 << 20;

struct SearchOptions {
    // The window's search lasts 2000 ms.
    std::int64_t timeoutMs = 2000;
    // When not empty, only these local addresses are searched from.
    std::vector<std::string> localAddresses;
    // When not empty, only these IPv4 hosts are asked, by unicast. A subnet in the form
    // Ipv4Subnet::text() gives ("10.20.0.0/24") stands for each of its host addresses.
    std::vector<std::string> unicastHosts;
    // IPv4 hosts and subnets asked by unicast beside the multicast search (unless
    // unicastHosts are given): their answers join the search's as multicast answers do.
    std::vector<std::string> additionalHosts;

    friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

// Called with the server records of each answer as it is stored; true ends the search.
using StopWhen = std::function<bool(const std::list<ServerInfo>&)>;

} // namespace velmor
