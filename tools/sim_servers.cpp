/*
 * Builds the simulated servers from a JSON configuration, from serials and types given on the
 * command line, or as N generated servers. parseSimConfig parses the text with Boost.PropertyTree
 * and passes each server object to readServer, which reads that server's devices with readDevice.
 * Both use a Reader that fills only the members present and leaves every other member at its
 * default. A rejected value becomes a SimConfigError naming the server, the device and the member.
 * The tree keeps every scalar as text, so numbers and booleans are checked by parsing that text.
 */
#include "tools/sim_servers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <utility>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "protocol/wire_names.h"

namespace velmor::tools {

namespace {

using boost::property_tree::ptree;

// A configuration reader that names the member it rejects.
class Reader {
public:
    // Holds a reference to `object`, so the tree must outlive the reader; `where` starts every
    // error message, such as "server 2 device 1".
    Reader(const ptree& object, std::string where)
        : objectTree(object), location(std::move(where)) {}

    void text(const char* key, std::string& target) const {
        // A missing member leaves the target untouched, so it keeps its default.
        if (const ptree* member = find(key)) {
            target = scalar(*member, key);
        }
    }

    template <typename T> void number(const char* key, T& target) const {
        const ptree* member = find(key);
        if (member == nullptr) {
            return;
        }
        const std::string digits = scalar(*member, key);
        T value{};
        const char* end = digits.data() + digits.size();
        // The tree keeps a number as its text, so a quoted "42" reads the same as 42. A fraction
        // such as 1.5 stops at the dot and fails, and a value beyond T's range fails as an error
        // from from_chars.
        const auto [stop, error] = std::from_chars(digits.data(), end, value);
        // from_chars takes no sign or blank for unsigned types, so "-1" and " 1" fail here.
        if (digits.empty() || error != std::errc() || stop != end) {
            fail(key,
                 "must be a number from 0 to " + std::to_string(std::numeric_limits<T>::max()));
        }
        target = value;
    }

    void boolean(const char* key, bool& target) const {
        if (const ptree* member = find(key)) {
            const std::string word = scalar(*member, key);
            // As with numbers, only the text counts, so true, false, 1 and 0 are accepted whether
            // they are written as JSON literals or as strings.
            if (word == "true" || word == "1") {
                target = true;
            } else if (word == "false" || word == "0") {
                target = false;
            } else {
                fail(key, "must be true or false");
            }
        }
    }

    void textList(const char* key, std::vector<std::string>& target) const {
        const ptree* member = find(key);
        if (member == nullptr) {
            return;
        }
        // The tree cannot tell [] from "": both are an empty leaf.
        if (member->empty() && !member->data().empty()) {
            fail(key, "must be an array of texts");
        }
        // A present list replaces the default instead of adding to it, and an empty array or ""
        // gives an empty list.
        target.clear();
        for (const auto& child : *member) {
            target.push_back(scalar(child.second, key));
        }
    }

    const ptree* find(const char* key) const {
        const auto found = objectTree.find(key);
        return found == objectTree.not_found() ? nullptr : &found->second;
    }

    [[noreturn]] void fail(const char* key, const std::string& problem) const {
        // Gives messages such as: server 1 device 3: "available" must be true or false.
        throw SimConfigError(location + ": \"" + key + "\" " + problem);
    }

private:
    std::string scalar(const ptree& member, const char* key) const {
        // A member with children is an object or an array; only a leaf carries a scalar.
        if (!member.empty()) {
            fail(key, "must not hold an object or array");
        }
        return member.data();
    }

    const ptree& objectTree;
    std::string location;
};

SimDevice readDevice(const ptree& object, const std::string& where) {
    const Reader reader(object, where);
    SimDevice device;
    reader.text(DeviceMember::serial, device.serial);
    reader.text(DeviceMember::type, device.type);
    reader.text(DeviceMember::address, device.address);
    reader.textList(DeviceMember::interfaces, device.interfaces);
    reader.text(DeviceMember::connected, device.connected);
    reader.text(DeviceMember::connectedServerUid, device.connectedServerUid);
    reader.boolean(DeviceMember::available, device.available);
    reader.text(DeviceMember::owner, device.owner);
    reader.text(DeviceMember::status, device.status);
    reader.number(DeviceMember::statusFlags, device.statusFlags);
    reader.text(DeviceMember::options, device.options);
    reader.number(DeviceMember::firmwareRev, device.firmwareRev);
    reader.number(DeviceMember::minServRev, device.minServRev);
    reader.number(DeviceMember::kvComVersion, device.kvComVersion);
    reader.number(DeviceMember::lastRefresh, device.lastRefresh);
    return device;
}

SimServer readServer(const ptree& object, const std::string& where) {
    const Reader reader(object, where);
    SimServer server;
    reader.text(ServerMember::type, server.type);
    reader.textList(ServerMember::addresses, server.addresses);
    reader.number(ServerMember::port, server.port);
    reader.number(ServerMember::apiVersion, server.apiVersion);
    reader.text(ServerMember::serverVersion, server.serverVersion);
    reader.number(ServerMember::minClientRev, server.minClientRev);
    // Devices without a configured "connectedServerUid" belong to this server; its uid
    // may itself come from the first device, so they are filled in last.
    std::vector<std::size_t> ownDevices;
    if (const ptree* devices = reader.find(ServerMember::devices)) {
        for (const auto& child : *devices) {
            const std::string deviceWhere =
                where + " device " + std::to_string(server.devices.size() + 1);
            // This is decided from the JSON and not from the device that was read, so a configured
            // connectedServerUid, even "", is never overwritten.
            if (Reader(child.second, deviceWhere).find(DeviceMember::connectedServerUid) ==
                nullptr) {
                ownDevices.push_back(server.devices.size());
            }
            server.devices.push_back(readDevice(child.second, deviceWhere));
        }
    }
    if (reader.find(ServerMember::uid) != nullptr) {
        reader.text(ServerMember::uid, server.uid);
    } else {
        // A missing uid becomes "dataserver-" plus the first device's serial, or just
        // "dataserver-" when there are no devices; an explicit uid is kept even when it is "".
        server.uid = "dataserver-" + (server.devices.empty() ? "" : server.devices[0].serial);
    }
    for (const std::size_t index : ownDevices) {
        server.devices[index].connectedServerUid = server.uid;
    }
    return server;
}

std::string paddedSerial(std::size_t number, std::size_t width) {
    std::string digits = std::to_string(number);
    // Pads with zeros up to `width` but never truncates: (7, 4) gives "RB0007" and (12345, 4)
    // gives "RB12345".
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return "RB" + digits;
}

} // namespace

std::vector<SimServer> parseSimConfig(const std::string& json) {
    ptree root;
    try {
        std::istringstream in(json);
        boost::property_tree::read_json(in, root);
    } catch (const boost::property_tree::json_parser_error& error) {
        throw SimConfigError("not valid JSON: line " + std::to_string(error.line()) + ": " +
                             error.message());
    }
    const auto servers = root.get_child_optional("servers");
    // A present but empty "servers" array is accepted and gives no servers.
    if (!servers) {
        throw SimConfigError("the top-level member \"servers\" is missing");
    }
    std::vector<SimServer> result;
    std::size_t index = 0;
    for (const auto& child : *servers) {
        result.push_back(readServer(child.second, "server " + std::to_string(++index)));
    }
    return result;
}

std::vector<SimServer> makeSimServers(std::vector<std::string> serials,
                                      std::vector<std::string> types, std::string uid,
                                      std::string serverType) {
    // The two lists are brought to the longer one's length, with at least one device. Serials
    // {"A"} with types {"X","Y","Z"} give serials A, RB0002 and RB0003, and a short types list is
    // filled with RBLK.
    const std::size_t count = std::max<std::size_t>({serials.size(), types.size(), 1});
    for (std::size_t i = serials.size(); i < count; ++i) {
        serials.push_back(paddedSerial(i + 1, 4));
    }
    types.resize(count, "RBLK");

    SimServer server;
    server.type = std::move(serverType);
    // The result is one server that holds all the devices, each device connected to that server's
    // uid.
    server.uid = uid.empty() ? "dataserver-" + serials.front() : std::move(uid);
    for (std::size_t i = 0; i < count; ++i) {
        SimDevice device;
        device.serial = std::move(serials[i]);
        device.type = std::move(types[i]);
        device.connectedServerUid = server.uid;
        server.devices.push_back(std::move(device));
    }
    return {std::move(server)};
}

std::vector<SimServer> makeGeneratedServers(std::size_t count) {
    // The width grows with the count's digits so that all serials have the same length: a count of
    // 50 gives RB0001 to RB0050, 100000 gives RB000001 to RB100000, and 0 gives no servers.
    const std::size_t width = std::max<std::size_t>(4, std::to_string(count).size());
    std::vector<SimServer> servers(count);
    for (std::size_t i = 0; i < count; ++i) {
        SimDevice device;
        device.serial = paddedSerial(i + 1, width);
        servers[i].uid = "sim-" + device.serial;
        device.connectedServerUid = servers[i].uid;
        servers[i].devices.push_back(std::move(device));
    }
    return servers;
}

} // namespace velmor::tools
