// A search that goes on until a device turns up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "finder/device_search.h"
#include "finder/device_selection.h"

namespace velmor {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Searches again and again, each time with a new request and for at most roundMs, until
// a search lists a device that `mode` selects or options.timeoutMs have passed; a data
// server answers only requests, so an instrument that boots later is found by a later
// search. Each search ends at the first answer that lists such a device. Gives the last
// search's result, which is a failed search's when one could send no request. Raises
// what the search raises.
SearchResult searchUntilFirst(DeviceSearch& search, const SearchOptions& options,
                              SelectionMode mode, std::stop_token stop = {},
                              const SteadyNow& now = std::chrono::steady_clock::now);

// The length of each search of searchUntilFirst(): as long as the window's search.
inline constexpr std::int64_t untilFirstRoundMs = 2000;

} // namespace velmor
