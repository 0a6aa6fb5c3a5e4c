/*
 * Keeps the listed devices in a vector in table order, with two hash maps from serial and from id
 * to position. A pass clears every seen flag, then marks or appends an entry for each selected
 * device, then removes the entries left unseen. Any step that shifts positions rebuilds both maps
 * through reindex().
 */
#include "finder/device_table.h"

#include <algorithm>
#include <iterator>

namespace velmor {

std::string ChangeLine::of(std::string_view serial) const {
    // Example: deviceAddedLine.of("A123") gives "device A123 added".
    std::string line(before);
    line.append(serial).append(after);
    return line;
}

DeviceTableChanges DeviceTable::synchronise(const std::vector<DeviceInfo>& selected) {
    clearSeen();
    DeviceTableChanges changes;
    // clearSeen() must come first: otherwise entries seen by the previous pass would survive
    // removeUnseen().
    changes.added = markSelected(selected);
    changes.removed = removeUnseen();
    return changes;
}

void DeviceTable::clearSeen() {
    for (DeviceEntry& entry : table) {
        entry.seen = 0;
    }
}

std::vector<DeviceEntry> DeviceTable::markSelected(const std::vector<DeviceInfo>& selected) {
    std::vector<DeviceEntry> added;
    for (const DeviceInfo& device : selected) {
        // A serial repeated within `selected` finds the entry made for its first occurrence, so
        // only one entry is added for it.
        if (const auto found = bySerial.find(device.serial); found != bySerial.end()) {
            table[found->second].seen = 1;
            continue;
        }
        // A new entry starts seen, with isNew 1 and the current nextId.
        DeviceEntry entry{1, 1, nextId, device.type, device.serial, device.address};
        // Into `added` first: an entry in the table that the caller does not know of
        // would never get its "added" line.
        added.push_back(entry);
        try {
            table.push_back(std::move(entry));
            try {
                bySerial.emplace(device.serial, table.size() - 1);
                byId.emplace(nextId, table.size() - 1);
            } catch (...) {
                // One map may already hold the new position, so after popping the entry both maps
                // are rebuilt before rethrowing.
                table.pop_back();
                reindex();
                throw;
            }
        } catch (...) {
            // Whichever insertion failed, `added` loses the entry too, so it never reports an
            // entry that the table lacks.
            added.pop_back();
            throw;
        }
        // Wraps instead of overflowing; ids repeat only after 2^32 new devices.
        nextId = static_cast<std::int32_t>(static_cast<std::uint32_t>(nextId) + 1U);
    }
    return added;
}

std::vector<DeviceEntry> DeviceTable::unseen() const {
    std::vector<DeviceEntry> result;
    std::copy_if(table.begin(), table.end(), std::back_inserter(result),
                 [](const DeviceEntry& entry) { return entry.seen == 0; });
    return result;
}

std::vector<DeviceEntry> DeviceTable::removeUnseen() {
    // stable_partition keeps the seen entries at the front in their old order; the unseen ones are
    // moved out and erased.
    const auto firstUnseen = std::stable_partition(
        table.begin(), table.end(), [](const DeviceEntry& entry) { return entry.seen != 0; });
    std::vector<DeviceEntry> removed(std::make_move_iterator(firstUnseen),
                                     std::make_move_iterator(table.end()));
    table.erase(firstUnseen, table.end());
    // Nothing removed means no position changed, so the maps stay valid.
    if (!removed.empty()) {
        reindex();
    }
    return removed;
}

void DeviceTable::markListed(std::int32_t id) {
    if (const auto found = byId.find(id); found != byId.end()) {
        table[found->second].isNew = 0;
    }
}

void DeviceTable::erase(std::int32_t id) {
    if (const auto found = byId.find(id); found != byId.end()) {
        // Erasing shifts every later entry down one place, so the maps are rebuilt.
        table.erase(table.begin() + static_cast<std::ptrdiff_t>(found->second));
        reindex();
    }
}

const DeviceEntry* DeviceTable::findByItemData(std::int64_t itemData) const {
    // Values outside the int32 range cannot be an id; rejecting them before the cast keeps, for
    // example, 2^32 from narrowing to id 0.
    if (itemData < INT32_MIN || itemData > INT32_MAX) {
        return nullptr;
    }
    const auto found = byId.find(static_cast<std::int32_t>(itemData));
    return found == byId.end() ? nullptr : &table[found->second];
}

void DeviceTable::reindex() {
    bySerial.clear();
    byId.clear();
    for (std::size_t at = 0; at < table.size(); ++at) {
        // emplace() keeps the first position when two entries share a serial or an id.
        bySerial.emplace(table[at].serial, at);
        byId.emplace(table[at].id, at);
    }
}

} // namespace velmor
