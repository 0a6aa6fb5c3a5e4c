/*
 * Reads one server record from its parsed JSON object and tells whether a server is a data server.
 */
#include "protocol/server_info.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>

#include "protocol/property_reading.h"
#include "protocol/wire_names.h"

namespace velmor {

bool ServerInfo::isDataServer() const {
    // The type match ignores letter case, so DataServer and DATASERVER both count.
    return boost::algorithm::iequals(type, "dataserver");
}

ServerInfo readServerInfo(const boost::property_tree::ptree& tree) {
    ServerInfo server;
    server.uid = readText(tree, ServerMember::uid);
    server.type = readText(tree, ServerMember::type);
    server.addresses = readStringList(tree, ServerMember::addresses);
    server.port = readValue<std::uint16_t>(tree, ServerMember::port, 0);
    server.apiVersion = readValue<std::uint32_t>(tree, ServerMember::apiVersion, 0);
    server.serverVersion = readText(tree, ServerMember::serverVersion);
    server.minClientRev = readValue<std::uint32_t>(tree, ServerMember::minClientRev, 0);
    if (const auto devices = tree.get_child_optional(ServerMember::devices)) {
        // Reserving the child count avoids reallocation while the devices are read in document
        // order, each through readDeviceInfo.
        server.devices.reserve(devices->size());
        for (const auto& child : *devices) {
            server.devices.push_back(readDeviceInfo(child.second));
        }
    }
    return server;
}

} // namespace velmor
