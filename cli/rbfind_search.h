// rbfind's searches, made as the window makes them.
#pragma once

#include "cli/rbfind_options.h"
#include "finder/device_search.h"
#include "finder/device_selection.h"

namespace velmor::cli {

SelectionMode selectionModeOf(const RbfindOptions& options);

// One search as options.search says (whose host names the caller has resolved to IPv4
// addresses by now); with --first, searches until a device to show turns up or the
// timeout ends (searchUntilFirst). Raises what the search raises.
SearchResult searchForFirst(DeviceSearch& search, const RbfindOptions& options);

} // namespace velmor::cli
