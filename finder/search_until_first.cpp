/*
 * Runs rounds of search.search within the caller's timeoutMs. Each round is capped at
 * untilFirstRoundMs and at the time left, and a stop callback ends it at the first answer that
 * selects a device. Returns the first round that fails, is cancelled, is stopped, selects a
 * device, or uses up the time.
 */
#include "finder/search_until_first.h"

#include <algorithm>

namespace velmor {

SearchResult searchUntilFirst(DeviceSearch& search, const SearchOptions& options,
                              SelectionMode mode, std::stop_token stop, const SteadyNow& now) {
    const auto end = now() + std::chrono::milliseconds(options.timeoutMs);
    SearchOptions round = options;
    const StopWhen found = [mode](const std::list<ServerInfo>& servers) {
        return anyDeviceSelected(servers, mode);
    };
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - now()).count();
        // With timeoutMs 5000, the rounds get 2000, 2000 and then 1000 ms, and that last one
        // returns because 1000 is at most 2000.
        round.timeoutMs = std::clamp<std::int64_t>(left, 0, untilFirstRoundMs);
        SearchResult result = search.search(round, stop, found);
        // A search that could send nothing ends at once: asking again would only spin.
        if (left <= untilFirstRoundMs || result.failed() || result.cancelled ||
            stop.stop_requested() || anyDeviceSelected(result.servers, mode)) {
            return result;
        }
    }
}

} // namespace velmor
