/*
 * Runs one multicast discovery over every address kind, both discovery ports and one hop, logs its
 * counters at debug level, and copies the servers, the stop flags and the statistics into a
 * SearchResult.
 */
#include "finder/device_search.h"

#include <utility>

#include <KVLogger>

#include "discovery/multicast_discovery.h"
#include "net/local_addresses.h"
#include "protocol/discovery_message.h"

namespace velmor {

SearchResult MulticastDeviceSearch::search(const SearchOptions& options, std::stop_token stop,
                                           const StopWhen& stopWhen) {
    MulticastDiscovery discovery(static_cast<std::int32_t>(allAddressKinds), &discoveryPorts, 1);
    discovery.search(options, std::move(stop), stopWhen);

    const SearchStatistics& statistics = discovery.statistics();
    logging::LogMessage(logging::debug)
        << "Search " << statistics.requestId << ": " << statistics.sockets << " sockets, "
        << statistics.storedAnswers << " answers stored, " << statistics.droppedAnswers
        << " dropped" << (statistics.stoppedEarly ? ", stopped early" : "");

    SearchResult result;
    // The request id is copied only when a request actually went out, so that
    // SearchResult::failed() reports a search that sent nothing.
    if (statistics.requestsSent > 0) {
        result.requestId = statistics.requestId;
    }
    result.servers = discovery.servers();
    result.stoppedEarly = statistics.stoppedEarly;
    result.cancelled = statistics.cancelled;
    result.statistics = statistics;
    return result;
}

} // namespace velmor
