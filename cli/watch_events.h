// What rbfind --watch prints of each search: timestamped lines for people, or with
// --json one JSON object per line for collectors, each flushed at once.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

#include "cli/rbfind_options.h"
#include "finder/device_search.h"
#include "finder/device_selection.h"
#include "finder/watch_state.h"
#include "protocol/device_info.h"

namespace velmor::cli {

// {"time": TIME, "event": EVENT, "device": {...}}, the device as rbfind --json lists it;
// without line end.
std::string deviceEventJson(std::string_view time, std::string_view event,
                            const DeviceInfo& device);
// {"time": TIME, "event": "searchFailed", "reason": REASON}; without line end.
std::string searchFailedJson(std::string_view time, std::string_view reason);

class WatchReport {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Lines go to `out`; a failed search's text line goes to `errors` (its JSON line to
    // `out`, where collectors read). Both must outlive the report.
    WatchReport(const RbfindOptions& options, std::ostream& out, std::ostream& errors,
                Clock clock = &std::chrono::system_clock::now);

    // Runs one search with `search` and prints the devices that came and went, added
    // before removed. A cancelled search prints nothing; one that could send no request
    // changes nothing and is reported as failed. Raises what the search raises.
    void searchOnce(DeviceSearch& search, std::stop_token stop);
    // Reports a search that failed for `reason`; the devices stay as they were.
    void searchFailed(const std::string& reason);

private:
    void print(std::ostream& stream, const std::string& line);

    const RbfindOptions& options;
    std::ostream& out;
    std::ostream& errors;
    Clock now;
    WatchState state;
};

} // namespace velmor::cli
