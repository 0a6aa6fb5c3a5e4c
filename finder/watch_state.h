// The devices that rbfind --watch has reported, and what each search changes: a device
// comes with the first search that lists it and goes after a number of searches in a row
// that do not, one as in the window unless the watcher allows more.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/device_info.h"

namespace velmor {

// What one search changed.
struct WatchChanges {
    std::vector<DeviceInfo> added;   // in the search's order
    std::vector<DeviceInfo> removed; // in the order they came, each as it came
};

// The searches in a row a device may miss and stay: from 1 (the window's rule) to 100.
inline constexpr int maximumMissAllowance = 100;

class WatchState {
public:
    // `misses` searches in a row without a device remove it; 1 removes it at the first
    // search it misses. Values below 1 count as 1.
    explicit WatchState(int misses = 1);

    // One search's selected devices (serials compared byte for byte; the first of a
    // serial counts). A device seen again keeps the record it came with, address
    // included, as a window row keeps its text.
    WatchChanges update(const std::vector<DeviceInfo>& selected);

    std::size_t size() const { return watched.size(); }

private:
    struct Watched {
        DeviceInfo device;
        int missed = 0; // searches in a row without it
    };

    std::vector<Watched> watched; // in the order they came
    std::unordered_map<std::string, std::size_t> bySerial;
    int allowance;
};

} // namespace velmor
