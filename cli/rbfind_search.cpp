/*
 * Maps rbfind's options onto the finder's searches: --all selects every device instead of the
 * window's choice, and --first searches repeatedly until a device turns up.
 */
#include "cli/rbfind_search.h"

#include "finder/search_until_first.h"

namespace velmor::cli {

SelectionMode selectionModeOf(const RbfindOptions& options) {
    return options.all ? SelectionMode::all : SelectionMode::window;
}

SearchResult searchForFirst(DeviceSearch& search, const RbfindOptions& options) {
    if (options.first) {
        return searchUntilFirst(search, options.search, selectionModeOf(options));
    }
    return search.search(options.search);
}

} // namespace velmor::cli
