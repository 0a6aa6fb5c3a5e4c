/*
 * Runs one discovery search per call and keeps its results on the object. discover clears the
 * previous results, picks the local addresses to search from, then drives a SearchRun through
 * opening sockets, settling, waiting, closing and merging into the device and server lists. The
 * tuning given to setTuning or search stays stored, so every later run or discover uses it until
 * it is replaced.
 */
#include "discovery/multicast_discovery.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/uuid/uuid_io.hpp>

#include <KVLogger>

#include "discovery/search_run.h"
#include "net/host_name.h"
#include "net/local_addresses.h"
#include "protocol/discovery_message.h"
#include "protocol/wire_names.h"

namespace velmor {

const std::vector<std::uint16_t> discoveryPorts(discoveryPortNumbers.begin(),
                                                discoveryPortNumbers.end());

namespace {

using logging::LogMessage;

// An empty `wanted` keeps every address; otherwise only addresses whose text matches an entry
// survive. If none match, discover logs and returns without searching.
std::vector<LocalAddress> onlyListed(std::vector<LocalAddress> addresses,
                                     const std::vector<std::string>& wanted) {
    if (wanted.empty()) {
        return addresses;
    }
    std::erase_if(addresses, [&wanted](const LocalAddress& local) {
        return std::find(wanted.begin(), wanted.end(), local.address) == wanted.end();
    });
    return addresses;
}

} // namespace

MulticastDiscovery::MulticastDiscovery(std::int32_t kinds,
                                       const std::vector<std::uint16_t>* portList,
                                       std::uint64_t hops)
    : ioContext(), addressKinds(kinds), ports(portList), deviceList(), serverList(),
      localHostName(hostName()), randomSource(), multicastHops(hops) {}

void MulticastDiscovery::run() {
    run(RequestFlag::servers, 2000);
}

void MulticastDiscovery::run(std::int32_t requestFlags, std::int64_t timeoutMs) {
    const std::vector<std::string> deviceNames;
    const std::vector<std::string> serverNames;
    discover(requestFlags, deviceNames, serverNames, timeoutMs);
}

std::string MulticastDiscovery::makeRequestId() {
    return localHostName + "-" + boost::uuids::to_string(randomSource());
}

void MulticastDiscovery::search(const SearchOptions& options, std::stop_token stop,
                                StopWhen stopWhen) {
    SearchTuning tuning;
    tuning.localAddresses = options.localAddresses;
    tuning.unicastHosts = options.unicastHosts;
    // additionalHosts counts only when unicastHosts is empty, and then multicast runs beside the
    // unicast requests; with unicastHosts set, additionalHosts is ignored.
    if (tuning.unicastHosts.empty() && !options.additionalHosts.empty()) {
        tuning.unicastHosts = options.additionalHosts;
        tuning.multicastToo = true;
    }
    tuning.stop = std::move(stop);
    // Fast mode is on exactly when a stopWhen callable is given.
    tuning.fast = static_cast<bool>(stopWhen);
    tuning.stopWhen = std::move(stopWhen);
    setTuning(std::move(tuning));
    run(RequestFlag::servers, options.timeoutMs);
}

void MulticastDiscovery::discover(std::int32_t requestFlags,
                                  const std::vector<std::string>& deviceNames,
                                  const std::vector<std::string>& serverNames,
                                  std::int64_t timeoutMs) {
    // Nothing of an earlier search on this object may pass for this one's results.
    searchStatistics = SearchStatistics{};
    deviceList.clear();
    serverList.clear();

    // Unicast-only searches skip address enumeration entirely and pass an empty local address list
    // to the SearchRun.
    const bool unicast = !searchTuning.unicastHosts.empty() && !searchTuning.multicastToo;
    const std::vector<LocalAddress> localAddresses =
        unicast ? std::vector<LocalAddress>{}
                : onlyListed(enumerateLocalAddresses(static_cast<std::uint32_t>(addressKinds),
                                                     searchAddressFlags),
                             searchTuning.localAddresses);
    // This early return leaves the cleared lists and a reset statistics record with no request id.
    if (!unicast && localAddresses.empty()) {
        LogMessage(logging::debug) << "No local adresses to discover on";
        return;
    }

    searchStatistics.requestId = makeRequestId();
    SearchRun search(ioContext, searchTuning, searchStatistics,
                     makeDiscoveryRequest(discoveryProtocolVersion, searchStatistics.requestId,
                                          requestFlags, deviceNames, serverNames));
    // `ports` is dereferenced here, so it must not be null.
    search.openSockets(localAddresses, *ports, multicastHops);
    // The settling time reported by settle is handed to wait along with the caller's timeout.
    const std::int64_t settledMs = search.settle();
    search.wait(timeoutMs, settledMs);
    search.closeAndDrain();
    search.merge(deviceList, serverList);
}

} // namespace velmor
