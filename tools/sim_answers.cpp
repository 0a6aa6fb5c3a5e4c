/*
 * Builds discovery answers as JSON text from simulated server and device records and splits one
 * answer over as many datagrams as a byte limit needs. readSimRequest reads the id and the wanted
 * parts from a request, and withRequestId puts that id into a hand-made answer. AnswerBuilder
 * renders every server once in its constructor. datagrams then measures each group of servers with
 * the same arithmetic that assemble's concatenation follows, so a group is known to fit before it
 * is built.
 */
#include "tools/sim_answers.h"

#include <string_view>

#include <boost/property_tree/ptree.hpp>

#include "protocol/answer_processing.h"
#include "protocol/json_writer.h"
#include "protocol/wire_names.h"

namespace velmor::tools {

namespace {

// Bytes pass unchanged, ill-formed UTF-8 included, so that tests can hand the finder any
// text; the escapes stay those rbsim's answers have always carried.
constexpr JsonEscaping answerEscaping{
    .safeText = false, .shortEscapes = "\n\r\t", .upperCaseHex = true};
// A raw answer gets the id with every control character as \u00xx.
constexpr JsonEscaping rawIdEscaping{.safeText = false, .shortEscapes = "", .upperCaseHex = false};

void writeTexts(JsonWriter& json, const char* key, const std::vector<std::string>& values) {
    json.key(key).beginArray();
    for (const auto& value : values) {
        json.string(value);
    }
    json.endArray();
}

// Members go out in a fixed order: interfaces as an array, available as a JSON boolean and the
// counters as numbers. The same writer serves a standalone device and each entry of a server's
// nested devices array.
void writeDevice(JsonWriter& json, const SimDevice& device) {
    json.beginObject()
        .key(DeviceMember::serial)
        .string(device.serial)
        .key(DeviceMember::type)
        .string(device.type)
        .key(DeviceMember::address)
        .string(device.address);
    writeTexts(json, DeviceMember::interfaces, device.interfaces);
    json.key(DeviceMember::connected)
        .string(device.connected)
        .key(DeviceMember::connectedServerUid)
        .string(device.connectedServerUid)
        .key(DeviceMember::available)
        .boolean(device.available)
        .key(DeviceMember::owner)
        .string(device.owner)
        .key(DeviceMember::status)
        .string(device.status)
        .key(DeviceMember::statusFlags)
        .number(device.statusFlags)
        .key(DeviceMember::options)
        .string(device.options)
        .key(DeviceMember::firmwareRev)
        .number(device.firmwareRev)
        .key(DeviceMember::minServRev)
        .number(device.minServRev)
        .key(DeviceMember::kvComVersion)
        .number(device.kvComVersion)
        .key(DeviceMember::lastRefresh)
        .number(device.lastRefresh)
        .endObject();
}

// Holds no brackets and gives "" for a server without devices, which lets assemble skip it; two
// devices give {...},{...}.
std::string joinedDevices(const std::vector<SimDevice>& devices) {
    std::string joined;
    for (const auto& device : devices) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += deviceJson(device);
    }
    return joined;
}

} // namespace

// The id is escaped once up front, and each search runs over `raw` from just past the last match,
// so an id that itself contains @ID@ is not replaced again; raw "[@ID@,@ID@]" with id "a" gives
// "[a,a]", and raw text with no placeholder comes back unchanged.
std::string withRequestId(const std::string& raw, const std::string& id) {
    static constexpr std::string_view placeholder = "@ID@";
    std::string escaped;
    appendJsonEscaped(escaped, id, rawIdEscaping);
    std::string text;
    std::size_t from = 0;
    for (std::size_t at = raw.find(placeholder); at != std::string::npos;
         at = raw.find(placeholder, from)) {
        text.append(raw, from, at - from);
        text += escaped;
        from = at + placeholder.size();
    }
    text.append(raw, from);
    return text;
}

std::optional<SimRequest> readSimRequest(const std::string& payload) {
    const auto tree = parseJsonPayload(payload);
    // A payload that does not parse and one of another message type are both refused the same way.
    if (!tree || readMessageHeader(*tree).messageType != discoveryRequestType) {
        return std::nullopt;
    }
    SimRequest request;
    request.id = tree->get<std::string>(MessageMember::id, "");
    // Only whether these members are present counts; their values are not read.
    request.wantsDevices = tree->count(MessageMember::devices) > 0;
    request.wantsServers = tree->count(MessageMember::servers) > 0;
    return request;
}

std::string deviceJson(const SimDevice& device) {
    JsonWriter json(answerEscaping);
    writeDevice(json, device);
    return json.text();
}

std::string serverJson(const SimServer& server) {
    JsonWriter json(answerEscaping);
    json.beginObject()
        .key(ServerMember::uid)
        .string(server.uid)
        .key(ServerMember::type)
        .string(server.type);
    writeTexts(json, ServerMember::addresses, server.addresses);
    json.key(ServerMember::port)
        .number(server.port)
        .key(ServerMember::apiVersion)
        .number(server.apiVersion)
        .key(ServerMember::serverVersion)
        .string(server.serverVersion)
        .key(ServerMember::minClientRev)
        .number(server.minClientRev)
        .key(ServerMember::devices)
        .beginArray();
    for (const auto& device : server.devices) {
        writeDevice(json, device);
    }
    json.endArray().endObject();
    return json.text();
}

AnswerBuilder::AnswerBuilder(const std::vector<SimServer>& servers, std::size_t maxDatagramBytes)
    : datagramLimit(maxDatagramBytes) {
    // Each server is kept in two forms: the whole object with its devices nested, and the bare
    // joined device list for the top-level devices array.
    renderedServers.reserve(servers.size());
    for (const auto& server : servers) {
        renderedServers.push_back({serverJson(server), joinedDevices(server.devices)});
    }
}

namespace {

// Closes the servers array and opens the devices array; assemble's closing ]} then ends whichever
// array was opened last, together with the object.
const std::string devicesOpening = std::string("],\"") + MessageMember::devices + "\":[";

// The answer up to its servers, left open for them.
std::string answerPrefix(const AnswerHeader& header) {
    JsonWriter opening(answerEscaping);
    opening.beginObject()
        .key(MessageMember::request)
        .string(discoveryAnswerType)
        .key(MessageMember::version)
        .number(header.version)
        .key(MessageMember::id)
        .string(header.id)
        .key(MessageMember::servers)
        .beginArray();
    return opening.text();
}

} // namespace

std::string AnswerBuilder::assemble(const std::string& prefix, const AnswerHeader& header,
                                    std::size_t first, std::size_t last) const {
    std::string text = prefix;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) {
            text += ',';
        }
        text += renderedServers[i].server;
    }
    if (header.withDevices) {
        text += devicesOpening;
        bool any = false;
        // Servers without devices add nothing, and `any` puts commas only between non-empty lists,
        // matching the count that datagrams makes.
        for (std::size_t i = first; i < last; ++i) {
            if (!renderedServers[i].devices.empty()) {
                text += any ? "," : "";
                text += renderedServers[i].devices;
                any = true;
            }
        }
    }
    text += "]}";
    return text;
}

std::vector<std::string> AnswerBuilder::datagrams(const AnswerHeader& header) const {
    const std::string prefix = answerPrefix(header);
    // The size of an answer with no servers: the prefix, the closing ]} and, when devices are
    // wanted, the devices opening; a 70-byte prefix gives 72 without devices.
    const std::size_t emptySize =
        prefix.size() + 2 + (header.withDevices ? devicesOpening.size() : 0);
    std::vector<std::string> result;
    std::size_t first = 0;
    std::size_t size = emptySize;
    bool groupHasDevices = false;
    for (std::size_t i = 0; i < renderedServers.size(); ++i) {
        const Rendered& server = renderedServers[i];
        const bool addsDevices = header.withDevices && !server.devices.empty();
        // The size after adding this server: its object, a comma unless it opens the group, and,
        // when devices are wanted and it has some, its device list plus a comma if the group
        // already holds devices. This must stay equal to what assemble appends.
        const auto grown = [&](std::size_t base, bool empty, bool hasDevices) {
            return base + server.server.size() + (empty ? 0 : 1) +
                   (addsDevices ? server.devices.size() + (hasDevices ? 1 : 0) : 0);
        };
        std::size_t next = grown(size, i == first, groupHasDevices);
        // Only a server that is not first in its group can overflow it, so a server too big on its
        // own still gets a datagram; a size exactly at the limit fits. With emptySize 62,
        // 1000-byte servers and a limit of 4096, four fit (4065) and the fifth starts a new group
        // at 1062.
        if (i > first && next > datagramLimit) {
            result.push_back(assemble(prefix, header, first, i));
            first = i;
            groupHasDevices = false;
            next = grown(emptySize, true, false);
        }
        size = next;
        groupHasDevices = groupHasDevices || addsDevices;
    }
    // When there are servers, the last group is still open here; with none, the second test yields
    // one answer with empty arrays.
    if (first < renderedServers.size() || result.empty()) {
        result.push_back(assemble(prefix, header, first, renderedServers.size()));
    }
    return result;
}

} // namespace velmor::tools
