/*
 * Builds the rbfind --json document and its parts by passing one JsonWriter down through small
 * writers. searchResultJson opens the top object and hands the same writer to writeServer,
 * writeDeviceJson and writeDiagnosisJson. Each of these writes one complete object or array, so
 * the writer's nesting stays balanced whatever the caller does next. Device records come from
 * writeDevice in two forms: nested under a server without "family", or in the top "devices" list
 * with it. Only member names, their order and which value goes where are chosen here; the text
 * itself comes from JsonWriter.
 */
#include "cli/search_result_json.h"

#include <cstdint>
#include <optional>

#include "protocol/device_family.h"
#include "protocol/json_writer.h"
#include "protocol/wire_names.h"

namespace velmor::cli {

namespace {

// Casts any enumerator to a 64-bit unsigned number, so interface kinds, connection states and
// device families appear in the JSON as plain numbers rather than names.
std::uint64_t numberOf(auto enumerator) {
    return static_cast<std::uint64_t>(enumerator);
}

// Members follow the wire names in a fixed order. With `withFamily` a "family" member is added
// last, derived from the type text by deviceFamilyFromType rather than read from the record.
// writeServer passes false and writeDeviceJson passes true.
void writeDevice(JsonWriter& json, const DeviceInfo& device, bool withFamily) {
    json.beginObject();
    json.key(DeviceMember::serial).string(device.serial);
    json.key(DeviceMember::type).string(device.type);
    json.key(DeviceMember::address).string(device.address);
    json.key(DeviceMember::interfaces).beginArray();
    // Each attachment becomes one number, in the order the record holds them.
    for (const InterfaceType attachment : device.interfaces) {
        json.number(numberOf(attachment));
    }
    json.endArray();
    json.key(DeviceMember::connected).number(numberOf(device.connected));
    json.key(DeviceMember::connectedServerUid).string(device.connectedServerUid);
    json.key(DeviceMember::available).boolean(device.available);
    json.key(DeviceMember::owner).string(device.owner);
    json.key(DeviceMember::status).string(device.status);
    json.key(DeviceMember::statusFlags).number(device.statusFlags);
    json.key(DeviceMember::options).string(device.options);
    json.key(DeviceMember::firmwareRev).number(device.firmwareRev);
    json.key(DeviceMember::minServRev).number(device.minServRev);
    json.key(DeviceMember::kvComVersion).number(device.kvComVersion);
    json.key(DeviceMember::lastRefresh).number(device.lastRefresh);
    if (withFamily) {
        json.key("family").number(numberOf(deviceFamilyFromType(device.type)));
    }
    json.endObject();
}

// The server's own fields come first. The devices it carries follow, nested in its "devices" array
// without "family".
void writeServer(JsonWriter& json, const ServerInfo& server) {
    json.beginObject();
    json.key(ServerMember::uid).string(server.uid);
    json.key(ServerMember::type).string(server.type);
    json.key(ServerMember::addresses).beginArray();
    for (const std::string& address : server.addresses) {
        json.string(address);
    }
    json.endArray();
    json.key(ServerMember::port).number(server.port);
    json.key(ServerMember::apiVersion).number(server.apiVersion);
    json.key(ServerMember::serverVersion).string(server.serverVersion);
    json.key(ServerMember::minClientRev).number(server.minClientRev);
    json.key(ServerMember::devices).beginArray();
    for (const DeviceInfo& device : server.devices) {
        writeDevice(json, device, false);
    }
    json.endArray();
    json.endObject();
}

// Maps an Exclusion to its JSON name. Exclusion::none, and any value the switch does not list,
// falls through to "none".
const char* reasonName(Exclusion reason) {
    switch (reason) {
    case Exclusion::notDataServer:
        return "notDataServer";
    case Exclusion::notRbType:
        return "notRbType";
    case Exclusion::notServersOwn:
        return "notServersOwn";
    case Exclusion::none:
        break;
    }
    return "none";
}

// A number the system may not have told: null then.
template <typename Number> void numberOrNull(JsonWriter& json, const std::optional<Number>& value) {
    // The template is used for any optional number, so the same null rule serves both the granted
    // buffer size and the kernel drop count.
    if (value) {
        json.number(*value);
    } else {
        json.null();
    }
}

} // namespace

// This public entry always adds "family". The top "devices" list and the device of a watch event
// both go through it, so the two have the same shape.
void writeDeviceJson(JsonWriter& json, const DeviceInfo& device) {
    writeDevice(json, device, true);
}

namespace {

// What one socket of the search sent and received.
void writeSocketJson(JsonWriter& json, const SocketReport& r) {
    json.beginObject();
    json.key("localAddress").string(r.localAddress);
    json.key("destination").string(r.destination);
    json.key("port").number(r.port);
    json.key("opened").boolean(r.opened);
    json.key("openError").string(r.openError);
    json.key("sent").boolean(r.sent);
    json.key("sendError").string(r.sendError);
    // "received", "accepted", "otherVersion" and "cut" come from the socket's counts. "stored" and
    // the storage-bound drops are held on the report beside those counts.
    json.key("received").number(r.counts.received);
    json.key("stored").number(r.stored);
    json.key("accepted").number(r.counts.accepted);
    json.key("otherVersion").number(r.counts.otherVersion);
    json.key("cut").number(r.counts.cut);
    json.key("receiveBufferAsked").number(r.receiveBufferAsked);
    // key() returns the writer, so numberOrNull writes its number or null as the value of that
    // key.
    numberOrNull(json.key("receiveBufferGranted"), r.receiveBufferGranted);
    json.key("receiveSockets").number(r.receiveSockets);
    // Null where the system keeps no count of the datagrams it dropped.
    numberOrNull(json.key("kernelDrops"), r.kernelDrops);
    json.key("skipped").beginObject();
    json.key("notJson").number(r.counts.notJson);
    json.key("notAnAnswer").number(r.counts.notAnAnswer);
    json.key("otherRequest").number(r.counts.otherRequest);
    // "overStorageBound" is the report's dropped count, not a member of counts, and it sits among
    // the skipped reasons.
    json.key("overStorageBound").number(r.dropped);
    json.endObject();
    json.endObject();
}

void writeSweepJson(JsonWriter& json, const SweepReport& sweep) {
    json.beginObject();
    json.key("subnet").string(sweep.subnet);
    json.key("addresses").number(sweep.addresses);
    json.key("asked").number(sweep.asked);
    json.key("answered").number(sweep.answered);
    json.key("failedSends").number(sweep.failedSends);
    json.key("sendError").string(sweep.sendError);
    json.endObject();
}

void writeLeftOutJson(JsonWriter& json, const LeftOutDevice& left) {
    json.beginObject();
    json.key("type").string(left.device.type);
    json.key("serial").string(left.device.serial);
    json.key("address").string(left.device.address);
    json.key("serverUid").string(left.serverUid);
    json.key("reason").string(reasonName(left.reason));
    json.key("explanation").string(left.explanation);
    json.endObject();
}

} // namespace

// The members come in a fixed order: "sockets" from the statistics' socket reports, then "sweeps",
// the server and listed counts, "notListed" from the left-out devices, "reachability", and finally
// the free-text hints.
void writeDiagnosisJson(JsonWriter& json, const Diagnosis& d) {
    json.beginObject();
    json.key("unicast").boolean(d.unicast);
    json.key("sockets").beginArray();
    for (const SocketReport& report : d.statistics.socketReports) {
        writeSocketJson(json, report);
    }
    json.endArray();
    json.key("sweeps").beginArray();
    for (const SweepReport& sweep : d.statistics.sweeps) {
        writeSweepJson(json, sweep);
    }
    json.endArray();
    json.key("servers").number(d.servers);
    json.key("listed").number(d.listed);
    json.key("notListed").beginArray();
    for (const LeftOutDevice& left : d.leftOut) {
        writeLeftOutJson(json, left);
    }
    json.endArray();
    json.key("reachability").beginArray();
    for (const ReachabilityFinding& finding : d.reachability) {
        json.beginObject();
        // A finding's kind is written as the name kindName gives it, and its text is written under
        // the key "hint".
        json.key("kind").string(kindName(finding.kind));
        json.key("subject").string(finding.subject);
        json.key("hint").string(finding.text);
        json.endObject();
    }
    json.endArray();
    json.key("hints").beginArray();
    for (const std::string& hint : d.hints) {
        json.string(hint);
    }
    json.endArray();
    json.endObject();
}

// Writes the members in order: requestId, servers, devices, and diagnosis only when the pointer is
// not null. For example, an empty id with no diagnosis gives
// {"requestId":null,"servers":[...],"devices":[...]}.
std::string searchResultJson(std::string_view requestId, const std::list<ServerInfo>& servers,
                             const std::vector<DeviceInfo>& devices, const Diagnosis* diagnosis) {
    JsonWriter json;
    json.beginObject();
    json.key("requestId");
    // An empty id means no request was sent, and it becomes null rather than an empty string.
    if (requestId.empty()) {
        json.null();
    } else {
        json.string(requestId);
    }
    json.key("servers").beginArray();
    for (const ServerInfo& server : servers) {
        writeServer(json, server);
    }
    json.endArray();
    json.key("devices").beginArray();
    for (const DeviceInfo& device : devices) {
        writeDeviceJson(json, device);
    }
    json.endArray();
    if (diagnosis != nullptr) {
        json.key("diagnosis");
        writeDiagnosisJson(json, *diagnosis);
    }
    json.endObject();
    return json.text();
}

} // namespace velmor::cli
