// One discovery search as the finder sees it: options in, server records out.
#pragma once

#include <list>
#include <stop_token>
#include <string>

#include "discovery/search_options.h"
#include "discovery/search_statistics.h"
#include "protocol/server_info.h"

namespace velmor {

struct SearchResult {
    // Empty when no request could be sent: no local address, no socket could be opened,
    // or every send failed. The search has then failed.
    std::string requestId;
    std::list<ServerInfo> servers;
    bool stoppedEarly = false; // by stopWhen
    bool cancelled = false;    // by the stop token
    // What the search did, socket by socket; empty for searches that are no real search.
    SearchStatistics statistics;

    bool failed() const { return requestId.empty(); }
};

class DeviceSearch {
public:
    virtual ~DeviceSearch() = default;
    // Runs one complete search on the calling thread. A stop request ends it early with
    // what it has; so does `stopWhen` when set, at the first answer it returns true for,
    // and the search then waits on each answer as it arrives. Raises what the search
    // raises (the random source, the host name, an address or socket error, memory).
    virtual SearchResult search(const SearchOptions& options, std::stop_token stop,
                                const StopWhen& stopWhen) = 0;
    SearchResult search(const SearchOptions& options, std::stop_token stop = {}) {
        return search(options, std::move(stop), StopWhen());
    }
};

// The real search: a fresh MulticastDiscovery for every call (every address kind, both
// discovery ports, one multicast hop), so nothing of one search can outlive it.
class MulticastDeviceSearch : public DeviceSearch {
public:
    using DeviceSearch::search;
    SearchResult search(const SearchOptions& options, std::stop_token stop,
                        const StopWhen& stopWhen) override;
};

} // namespace velmor
