/*
 * Builds and serializes the outgoing discovery request, and reads the header, devices and servers
 * of an incoming answer from a parsed property tree. serializeDiscoveryRequest writes members in a
 * fixed order and includes the device and server lists only for the flags that are set.
 * parseDiscoveryAnswer reuses readMessageHeader and hands each list entry to readDeviceInfo or
 * readServerInfo. parseProtocolNumber gives the numeric header fields a 32-bit reading.
 */
#include "protocol/discovery_message.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "protocol/property_reading.h"
#include "protocol/wire_names.h"

namespace velmor {

namespace {

using boost::property_tree::ptree;

// A JSON array of the non-empty texts; with none left the writer emits "".
ptree textArray(const std::vector<std::string>& texts) {
    ptree array;
    for (const auto& text : texts) {
        // Empty texts are skipped, so a list holding only empty strings yields a node without
        // children.
        if (!text.empty()) {
            // An empty key marks the child as an array element to the JSON writer.
            array.push_back({std::string(), ptree(text)});
        }
    }
    return array;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

DiscoveryRequest makeDiscoveryRequest(std::uint32_t version, std::string id, std::int32_t flags,
                                      std::vector<std::string> deviceList,
                                      std::vector<std::string> serverList) {
    return DiscoveryRequest{
        discoveryRequestType, version, std::move(id), 0, flags, std::move(deviceList),
        std::move(serverList)};
}

std::string serializeDiscoveryRequest(const DiscoveryRequest& request) {
    ptree tree;
    // The writer emits members in insertion order, which is the order on the wire.
    tree.push_back({MessageMember::request, ptree(request.messageType)});
    tree.push_back({MessageMember::version, ptree(std::to_string(request.version))});
    tree.push_back({MessageMember::id, ptree(request.id)});
    // A zero minimum is left off the wire entirely.
    if (request.minDiscoveryVersion != 0) {
        tree.push_back({MessageMember::minDiscoveryVersion,
                        ptree(std::to_string(request.minDiscoveryVersion))});
    }
    if ((request.flags & RequestFlag::devices) != 0) {
        tree.push_back({MessageMember::devices, textArray(request.deviceList)});
    }
    if ((request.flags & RequestFlag::servers) != 0) {
        tree.push_back({MessageMember::servers, textArray(request.serverList)});
    }
    std::ostringstream out;
    // The false argument selects compact output without indentation.
    boost::property_tree::write_json(out, tree, false);
    return out.str();
}

std::uint32_t parseProtocolNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checking after each digit keeps the magnitude within 64 bits, because it never exceeds
        // 0xFFFFFFFF before the multiply. For example, 4294967296 stops at its last digit and
        // gives 0.
        if (magnitude > 0xFFFFFFFFu) {
            return 0; // out of range, as std::stoul on a 32-bit unsigned long
        }
    }
    if (!anyDigit) {
        return 0;
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    // A negative value wraps modulo 2^32: "-1" gives 0u - 1, which is 4294967295, and "-0" gives
    // 0.
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

DiscoveryRequest readMessageHeader(const ptree& tree) {
    DiscoveryRequest header;
    header.messageType = readText(tree, MessageMember::request);
    header.version = parseProtocolNumber(readText(tree, MessageMember::version, "0"));
    header.id = readText(tree, MessageMember::id);
    header.minDiscoveryVersion =
        parseProtocolNumber(readText(tree, MessageMember::minDiscoveryVersion, "0"));
    return header;
}

DiscoveryAnswer parseDiscoveryAnswer(const ptree& tree) {
    DiscoveryAnswer answer;
    answer.header = readMessageHeader(tree);
    // Missing devices or servers leave the lists empty. Each child is read whatever its key, so an
    // object in place of an array is read member by member.
    if (const auto devices = tree.get_child_optional(MessageMember::devices)) {
        for (const auto& child : *devices) {
            answer.devices.push_back(readDeviceInfo(child.second));
        }
    }
    if (const auto servers = tree.get_child_optional(MessageMember::servers)) {
        for (const auto& child : *servers) {
            answer.servers.push_back(readServerInfo(child.second));
        }
    }
    return answer;
}

} // namespace velmor
