/*
 * Builds one device record from its parsed JSON object, filling defaults for missing members and
 * normalizing a few wire values.
 */
#include "protocol/device_info.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>

#include "protocol/property_reading.h"
#include "protocol/wire_names.h"

namespace velmor {

DeviceInfo readDeviceInfo(const boost::property_tree::ptree& tree) {
    DeviceInfo device;
    device.serial = readText(tree, DeviceMember::serial);
    device.type = readText(tree, DeviceMember::type);
    device.address = readText(tree, DeviceMember::address);
    for (const auto& name : readStringList(tree, DeviceMember::interfaces)) {
        // Interface names that parse to None are dropped, so the set holds only recognized
        // interfaces.
        if (const auto interface = parseInterfaceType(name); interface != InterfaceType::None) {
            device.interfaces.insert(interface);
        }
    }
    device.connected = parseInterfaceType(readText(tree, DeviceMember::connected));
    device.connectedServerUid = readText(tree, DeviceMember::connectedServerUid);
    device.available = readValue<bool>(tree, DeviceMember::available, false);
    device.owner = readText(tree, DeviceMember::owner);
    // An owner spelled none in any letter case means no owner and is stored as an empty string.
    if (boost::algorithm::iequals(device.owner, "none")) {
        device.owner.clear();
    }
    device.status = readText(tree, DeviceMember::status);
    // Only the exact lowercase status free is renamed. Every other status passes through
    // unchanged.
    if (device.status == "free") {
        device.status = "Available";
    }
    device.statusFlags = readValue<std::uint32_t>(tree, DeviceMember::statusFlags, 0);
    device.options = readText(tree, DeviceMember::options);
    device.firmwareRev = readValue<std::uint32_t>(tree, DeviceMember::firmwareRev, 0);
    device.minServRev = readValue<std::uint32_t>(tree, DeviceMember::minServRev, 0);
    // A missing or zero minServRev becomes the largest 32-bit value.
    if (device.minServRev == 0) {
        device.minServRev = 0xFFFFFFFF;
    }
    device.kvComVersion = readValue<std::uint32_t>(tree, DeviceMember::kvComVersion, 0);
    device.lastRefresh = readValue<std::uint64_t>(tree, DeviceMember::lastRefresh, 0);
    return device;
}

} // namespace velmor
