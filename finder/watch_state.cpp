/*
 * update keeps the watched devices in arrival order, with bySerial mapping each serial to its
 * index. It resets the miss count of devices seen again, appends new ones as added, counts a miss
 * for each device absent from this search, and removes those whose misses reach the allowance.
 */
#include "finder/watch_state.h"

#include <algorithm>
#include <unordered_set>

namespace velmor {

WatchState::WatchState(int misses) : allowance(std::max(1, misses)) {}

WatchChanges WatchState::update(const std::vector<DeviceInfo>& selected) {
    WatchChanges changes;
    std::unordered_set<std::string> seen;
    for (const DeviceInfo& device : selected) {
        // A serial listed twice in one search counts once, by its first record.
        if (!seen.insert(device.serial).second) {
            continue;
        }
        if (const auto found = bySerial.find(device.serial); found != bySerial.end()) {
            watched[found->second].missed = 0;
            continue;
        }
        bySerial.emplace(device.serial, watched.size());
        watched.push_back(Watched{device, 0});
        changes.added.push_back(device);
    }
    for (Watched& entry : watched) {
        if (seen.count(entry.device.serial) == 0) {
            ++entry.missed;
        }
    }
    // With allowance 2, a device with one miss stays and one with two is removed. stable_partition
    // keeps both sides in arrival order, so removed lists devices as they came.
    const auto gone =
        std::stable_partition(watched.begin(), watched.end(),
                              [this](const Watched& entry) { return entry.missed < allowance; });
    if (gone == watched.end()) {
        return changes;
    }
    for (auto entry = gone; entry != watched.end(); ++entry) {
        changes.removed.push_back(std::move(entry->device));
    }
    watched.erase(gone, watched.end());
    // Removing entries shifts the indexes, so the map is rebuilt from the remaining vector.
    bySerial.clear();
    for (std::size_t at = 0; at < watched.size(); ++at) {
        bySerial.emplace(watched[at].device.serial, at);
    }
    return changes;
}

} // namespace velmor
