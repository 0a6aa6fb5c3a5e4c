/*
 * Decides which devices of the servers a search found are shown: the window's filter, or every
 * device in SelectionMode::all. windowExclusion checks its rules in a fixed order and returns the
 * first that fails. selectDevices, anyDeviceSelected and leftOutDevices all go through the same
 * checks, so in window mode each device of each server is either selected or left out with a
 * reason. Both kinds carry their server's first address.
 */
#include "finder/device_selection.h"

#include <algorithm>
#include <unordered_set>

#include <boost/algorithm/string/predicate.hpp>

#include "protocol/device_family.h"

namespace velmor {

namespace {

bool isSelected(const ServerInfo& server, const DeviceInfo& device, SelectionMode mode) {
    // In all mode the filter is not consulted at all.
    return mode == SelectionMode::all || windowExclusion(server, device) == Exclusion::none;
}

// In window mode a server that is no data server is skipped before its devices are looked at;
// windowExclusion gives each of those devices notDataServer.
bool isServerSearched(const ServerInfo& server, SelectionMode mode) {
    return mode == SelectionMode::all || server.isDataServer();
}

// A device of `server` as the finder lists it: at the address its server's answer came
// from, or none when the server has no address.
DeviceInfo atServerAddress(const DeviceInfo& device, const ServerInfo& server) {
    DeviceInfo copy = device;
    copy.address = server.addresses.empty() ? std::string() : server.addresses.front();
    return copy;
}

std::string explain(Exclusion reason, const ServerInfo& server) {
    switch (reason) {
    case Exclusion::notDataServer:
        return "server type \"" + server.type + "\" is not \"dataserver\"";
    case Exclusion::notRbType:
        return "not an RB type";
    case Exclusion::notServersOwn:
        return "server uid \"" + server.uid + "\" does not contain the serial";
    case Exclusion::none:
        break;
    }
    // Exclusion::none has no explanation; it, and any value outside the enum, gets the empty
    // string.
    return {};
}

} // namespace

Exclusion windowExclusion(const ServerInfo& server, const DeviceInfo& device) {
    if (!server.isDataServer()) {
        return Exclusion::notDataServer;
    }
    // Checked only once the server is known to be a data server, so a device is told one reason
    // only.
    if (deviceFamilyFromType(device.type) != DeviceFamily::RB) {
        return Exclusion::notRbType;
    }
    return serverOwnsDevice(server, device) ? Exclusion::none : Exclusion::notServersOwn;
}

bool serverOwnsDevice(const ServerInfo& server, const DeviceInfo& device) {
    // Without a uid a server speaks for its device only when it lists exactly one. An
    // empty serial is contained in every uid.
    return (server.uid.empty() && server.devices.size() == 1) ||
           boost::algorithm::icontains(server.uid, device.serial);
}

std::vector<DeviceInfo> selectDevices(const std::list<ServerInfo>& servers, SelectionMode mode) {
    std::vector<DeviceInfo> selected;
    for (const ServerInfo& server : servers) {
        if (!isServerSearched(server, mode)) {
            continue;
        }
        for (const DeviceInfo& device : server.devices) {
            if (!isSelected(server, device, mode)) {
                continue;
            }
            selected.push_back(atServerAddress(device, server));
        }
    }
    return selected;
}

std::vector<LeftOutDevice> leftOutDevices(const std::list<ServerInfo>& servers,
                                          SelectionMode mode) {
    std::vector<LeftOutDevice> leftOut;
    // All mode leaves nothing out, so no server is examined.
    if (mode == SelectionMode::all) {
        return leftOut;
    }
    for (const ServerInfo& server : servers) {
        for (const DeviceInfo& device : server.devices) {
            const Exclusion reason = windowExclusion(server, device);
            if (reason == Exclusion::none) {
                continue;
            }
            LeftOutDevice out{atServerAddress(device, server), server.uid, reason,
                              explain(reason, server)};
            // The reason itself is not compared, only the device copy (with its server address),
            // the uid and the explanation. Two equal server records, such as one instrument
            // answering on both ports, are told once. The scan is linear over what is already
            // collected.
            const bool told =
                std::any_of(leftOut.begin(), leftOut.end(), [&out](const LeftOutDevice& other) {
                    return other.device == out.device && other.serverUid == out.serverUid &&
                           other.explanation == out.explanation;
                });
            if (!told) {
                leftOut.push_back(std::move(out));
            }
        }
    }
    return leftOut;
}

bool anyDeviceSelected(const std::list<ServerInfo>& servers, SelectionMode mode) {
    return std::any_of(servers.begin(), servers.end(), [mode](const ServerInfo& server) {
        // Stops at the first selected device and copies nothing.
        return isServerSearched(server, mode) &&
               std::any_of(server.devices.begin(), server.devices.end(),
                           [&server, mode](const DeviceInfo& device) {
                               return isSelected(server, device, mode);
                           });
    });
}

std::vector<DeviceInfo> uniqueBySerial(std::vector<DeviceInfo> devices) {
    std::unordered_set<std::string> serials;
    std::vector<DeviceInfo> unique;
    unique.reserve(devices.size());
    for (DeviceInfo& device : devices) {
        // insert() fails for a serial already kept, so later repeats are dropped; an empty serial
        // is one serial like any other.
        if (serials.insert(device.serial).second) {
            unique.push_back(std::move(device));
        }
    }
    return unique;
}

} // namespace velmor
