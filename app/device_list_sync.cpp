#include "app/device_list_sync.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/wide_text.h"
#include "finder/device_rows.h"

namespace velmor {

namespace {

// The device's row, bounded by the format buffer as the list box's text is.
std::u16string rowText(const DeviceEntry& entry) {
    return joinLine(u"", widenText(deviceRowText(entry.type, entry.serial, entry.address)), u"");
}

// A change's log line: the serial taken whole and shortened to fit (a line joined by
// concatenation), or cut at its first NUL (a "%s" line).
std::u16string changeLine(const ChangeLine& line, const std::string& serial, bool asFormat) {
    const std::u16string before = widenText(line.before);
    const std::u16string after = widenText(line.after) + u"\n";
    return asFormat ? formatLine(before, widenText(serial), after)
                    : joinLine(before, widenText(serial), after);
}

} // namespace

DeviceListSync::DeviceListSync(DeviceSearch& search, DeviceListControl& list, ActionLog& log,
                               SelectionMode mode)
    : deviceSearch(search), listBox(list), actionLog(log), selectionMode(mode) {}

void DeviceListSync::runPass(std::stop_token stop) {
    actionLog.append(u"Searching for devices ...", true);

    std::vector<DeviceInfo> selected;
    std::uint64_t dropped = 0;
    {
        // The search object lives only for this block, on this thread.
        SearchOptions options;
        options.additionalHosts = hosts();
        SearchResult result = deviceSearch.search(options, stop);
        if (result.cancelled || stop.stop_requested()) {
            return;
        }
        selected = selectDevices(result.servers, selectionMode);
        dropped = result.statistics.kernelDrops;
        publish(std::move(result), uniqueBySerial(selected).size(), missingFrom(selected));
    }
    // A search whose answers the system dropped cannot tell a device that is gone from
    // one whose answer was lost: it removes none, and the next search decides.
    if (dropped > 0) {
        actionLog.append(u"answers dropped by the system: " +
                             decimalText(static_cast<long long>(dropped)) +
                             u"; no device removed\n",
                         false);
    }

    // Nothing reads the seen flags during the search, so clearing them once it has
    // returned is the same as before it, and a stopped search leaves them as they were.
    // Left set, every listed device counts as found again.
    std::vector<DeviceEntry> added;
    {
        const std::lock_guard lock(tableMutex);
        if (dropped == 0) {
            table.clearSeen();
        }
        added = table.markSelected(selected);
    }
    std::size_t announced = 0;
    try {
        for (; announced < added.size(); ++announced) {
            actionLog.append(changeLine(deviceAddedLine, added[announced].serial, false), false);
        }
    } catch (...) {
        // A device stays in the table only with its "added" line: the others are found
        // anew, and announced, by the next search.
        const std::lock_guard lock(tableMutex);
        for (std::size_t at = announced; at < added.size(); ++at) {
            table.erase(added[at].id);
        }
        throw;
    }
    if (selected.empty()) {
        actionLog.append(u"No devices connected", true);
    }
    addPendingRows();
    removeUnseenRows();
    checkMirror();
}

std::size_t DeviceListSync::missingFrom(const std::vector<DeviceInfo>& selected) const {
    std::unordered_set<std::string_view> heard;
    for (const DeviceInfo& device : selected) {
        heard.insert(device.serial);
    }
    // Only this thread changes the table: it reads it without the lock.
    const std::vector<DeviceEntry>& entries = table.entries();
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [&heard](const DeviceEntry& entry) {
            return !heard.contains(entry.serial);
        }));
}

void DeviceListSync::publish(SearchResult result, std::size_t listed, std::size_t missing) {
    auto found = std::make_shared<LastSearch>();
    found->searched = true;
    found->statistics = std::move(result.statistics);
    found->servers = std::move(result.servers);
    found->listed = listed;
    found->missing = missing;
    const std::lock_guard lock(lastMutex);
    last = std::move(found);
}

void DeviceListSync::addPendingRows() {
    // Only this thread changes the table, so it reads it without the lock; the size does
    // not change before the removals.
    const std::vector<DeviceEntry>& entries = table.entries();
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const DeviceEntry& entry = entries[at];
        if (entry.isNew == 0) {
            continue;
        }
        const int index = listBox.addString(rowText(entry));
        // Every negative result is a failure, LB_ERRSPACE too: a device counted as listed
        // without a row would stay invisible until it vanished. The line carries the value
        // the list returned.
        if (index < 0) {
            actionLog.append(formatLine(u"device: ", widenText(entry.serial),
                                        u" not added ~ LB_ERR (" + decimalText(index) + u")\n"),
                             false);
            continue; // still pending: tried again after the next search
        }
        const auto row = std::min(static_cast<std::size_t>(index), rowItems.size());
        rowItems.insert(rowItems.begin() + static_cast<std::ptrdiff_t>(row), entry.id);
        listBox.setItemData(index, entry.id);
        const std::lock_guard lock(tableMutex);
        table.markListed(entry.id);
    }
}

void DeviceListSync::removeUnseenRows() {
    int count = listBox.count();
    actionLog.append(u"devices in list: " + decimalText(count) + u"\n", false);
    for (const DeviceEntry& entry : table.unseen()) {
        actionLog.append(changeLine(deviceRemovedLine, entry.serial, true), false);
        // Only the first row carrying the entry's id goes; none when its add had failed.
        if (const int row = rowOf(entry.id, count); row >= 0) {
            actionLog.append(u"matching record " + decimalText(row) + u"\n", false);
            listBox.deleteString(row);
            rowItems.erase(rowItems.begin() + row);
            --count;
        }
    }
    const std::lock_guard lock(tableMutex);
    table.removeUnseen();
}

int DeviceListSync::rowOf(std::int32_t id, int count) const {
    // As a scan of the list's first `count` rows would find it: none when the list
    // could not even tell its count.
    const auto rows = std::min(rowItems.size(), static_cast<std::size_t>(std::max(count, 0)));
    const auto end = rowItems.begin() + static_cast<std::ptrdiff_t>(rows);
    const auto found = std::find(rowItems.begin(), end, static_cast<std::int64_t>(id));
    return found == end ? -1 : static_cast<int>(found - rowItems.begin());
}

void DeviceListSync::checkMirror() {
#ifndef NDEBUG
    // A list that is gone answers every call with a failure: nothing to compare then.
    const int count = listBox.count();
    if (count < 0) {
        return;
    }
    std::vector<std::int64_t> items;
    for (int row = 0; row < count; ++row) {
        items.push_back(listBox.itemData(row));
        if (items.back() == DeviceListControl::listError) {
            return;
        }
    }
    assert(items == rowItems && "the list's item data are not what the pass put there");
#endif
}

std::optional<DeviceEntry> DeviceListSync::entryForItemData(std::int64_t itemData) const {
    const std::lock_guard lock(tableMutex);
    const DeviceEntry* entry = table.findByItemData(itemData);
    return entry != nullptr ? std::optional<DeviceEntry>(*entry) : std::nullopt;
}

std::shared_ptr<const LastSearch> DeviceListSync::lastSearch() const {
    const std::lock_guard lock(lastMutex);
    return last;
}

void DeviceListSync::addHost(const std::string& host) {
    const std::lock_guard lock(hostsMutex);
    if (std::find(askedHosts.begin(), askedHosts.end(), host) == askedHosts.end()) {
        askedHosts.push_back(host);
    }
}

std::vector<std::string> DeviceListSync::hosts() const {
    const std::lock_guard lock(hostsMutex);
    return askedHosts;
}

DeviceTable DeviceListSync::tableSnapshot() const {
    const std::lock_guard lock(tableMutex);
    return table;
}

} // namespace velmor
