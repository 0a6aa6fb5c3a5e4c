// The worker's pass: one search, then the device table and the sorted list box brought
// in step with it, every step reported in the action log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/action_log.h"
#include "app/front_end.h"
#include "finder/device_search.h"
#include "finder/device_selection.h"
#include "finder/device_table.h"

namespace velmor {

// What the latest completed search of the window found, for the questions a user asks
// about it ("Why is nothing listed?", a row's record).
struct LastSearch {
    bool searched = false; // a search has completed
    SearchStatistics statistics;
    std::list<ServerInfo> servers;
    std::size_t listed = 0; // the devices it selected, each serial once
    // Devices the list held before it that it did not hear: their answers may be lost.
    std::size_t missing = 0;
};

class DeviceListSync {
public:
    DeviceListSync(DeviceSearch& search, DeviceListControl& list, ActionLog& log,
                   SelectionMode mode = SelectionMode::window);

    // One pass on the worker thread. A pass whose search was stopped ends right after the
    // search, without touching the table or the list. Raises what the search raises.
    void runPass(std::stop_token stop);

    // The entry whose id is the list item data `itemData`, copied under the table's lock;
    // for the double click on the GUI thread.
    std::optional<DeviceEntry> entryForItemData(std::int64_t itemData) const;

    // A copy of the table, under its lock.
    DeviceTable tableSnapshot() const;

    // Also asks `host` (an IPv4 address) by unicast from the next pass on, beside the
    // multicast search; a host already asked is kept once. Callable from any thread.
    void addHost(const std::string& host);
    std::vector<std::string> hosts() const;

    // What the latest completed search found; never null. Callable from any thread: the
    // record is not changed once published, so readers share it without a copy.
    std::shared_ptr<const LastSearch> lastSearch() const;

private:
    // The devices of the table that are not among `selected`.
    std::size_t missingFrom(const std::vector<DeviceInfo>& selected) const;
    void publish(SearchResult result, std::size_t listed, std::size_t missing);
    void addPendingRows();
    void removeUnseenRows();
    // The row of the first list item whose data is `id`, among the first `count` rows.
    int rowOf(std::int32_t id, int count) const;
    // Debug builds: the mirror must be the list's item data, row by row.
    void checkMirror();

    DeviceSearch& deviceSearch;
    DeviceListControl& listBox;
    ActionLog& actionLog;
    SelectionMode selectionMode;
    // Guards `table` against the GUI thread's reads while the worker changes it. Never held
    // while the worker talks to the list or the log, which wait for the GUI thread.
    mutable std::mutex tableMutex;
    DeviceTable table;
    mutable std::mutex hostsMutex;
    std::vector<std::string> askedHosts;
    // The item data of every list row, by row: this thread is the list's only writer, so
    // it knows where each row went (the index an add returns) and which row it deleted.
    // A removal finds its row here instead of asking the list row by row.
    std::vector<std::int64_t> rowItems;
    mutable std::mutex lastMutex;
    std::shared_ptr<const LastSearch> last = std::make_shared<const LastSearch>();
};

} // namespace velmor
