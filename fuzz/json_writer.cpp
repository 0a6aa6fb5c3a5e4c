// rbfind's JSON output from arbitrary bytes: one string from the whole input, and a
// search result whose records are filled from it. A reader of our own (nlohmann's, which
// takes strict UTF-8 only) must parse every output, no raw DEL, C1 control, U+2028 or
// U+2029 may be left in it, and every text whose input is well-formed UTF-8 (as that
// reader's writer judges) must read back unchanged; numbers and booleans always do.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "cli/search_result_json.h"
#include "fuzz/fuzz_check.h"
#include "protocol/json_writer.h"

using namespace velmor;
using velmor::fuzz::require;
using Json = nlohmann::json;

namespace {

// The other reader's writer refuses text that is not well-formed UTF-8.
bool isUtf8(std::string_view text) {
    try {
        static_cast<void>(Json(std::string(text)).dump());
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

// Parses `text` or aborts; no raw character a terminal or JavaScript could trip on.
Json parsed(const std::string& text, const char* what) {
    Json json = Json::parse(text, nullptr, false);
    require(!json.is_discarded(), what);
    for (const std::string_view raw : {"\x7f", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
        require(text.find(raw) == std::string::npos, "a raw DEL, U+2028 or U+2029 was written");
    }
    for (std::size_t at = text.find('\xc2'); at != std::string::npos;
         at = text.find('\xc2', at + 1)) {
        const auto next = static_cast<unsigned char>(at + 1 < text.size() ? text[at + 1] : 0);
        require(next < 0x80 || next > 0x9f, "a raw C1 control was written");
    }
    return json;
}

// A text written from `input` reads back as it, when it is well-formed UTF-8.
void requireText(const Json& value, std::string_view input) {
    require(value.is_string(), "a text was not written as a string");
    require(!isUtf8(input) || value.get<std::string>() == input,
            "well-formed UTF-8 did not read back unchanged");
}

void checkString(std::string_view input) {
    std::string out;
    appendJsonString(out, input);
    requireText(parsed(out, "appendJsonString wrote no valid JSON string"), input);
}

DeviceInfo device(FuzzedDataProvider& input) {
    DeviceInfo d;
    d.serial = input.ConsumeRandomLengthString(32);
    d.type = input.ConsumeRandomLengthString(32);
    d.address = input.ConsumeRandomLengthString(32);
    while (input.ConsumeBool()) {
        d.interfaces.insert(input.PickValueInArray(
            {InterfaceType::USB, InterfaceType::GbE, InterfaceType::PCIe, InterfaceType::Unknown}));
    }
    d.connectedServerUid = input.ConsumeRandomLengthString(32);
    d.available = input.ConsumeBool();
    d.owner = input.ConsumeRandomLengthString(32);
    d.status = input.ConsumeRandomLengthString(32);
    d.statusFlags = input.ConsumeIntegral<std::uint32_t>();
    d.options = input.ConsumeRandomLengthString(32);
    d.minServRev = input.ConsumeIntegral<std::uint32_t>();
    d.lastRefresh = input.ConsumeIntegral<std::uint64_t>();
    return d;
}

void requireDevice(const Json& json, const DeviceInfo& d) {
    requireText(json.at("serial"), d.serial);
    requireText(json.at("type"), d.type);
    requireText(json.at("address"), d.address);
    requireText(json.at("connectedServerUid"), d.connectedServerUid);
    requireText(json.at("owner"), d.owner);
    requireText(json.at("status"), d.status);
    requireText(json.at("options"), d.options);
    require(json.at("interfaces").size() == d.interfaces.size(), "interfaces differ");
    require(json.at("available") == d.available && json.at("statusFlags") == d.statusFlags &&
                json.at("minServRev") == d.minServRev && json.at("lastRefresh") == d.lastRefresh,
            "a device's number or boolean differs");
}

void requireServer(const Json& json, const ServerInfo& server) {
    requireText(json.at("uid"), server.uid);
    requireText(json.at("type"), server.type);
    requireText(json.at("serverVersion"), server.serverVersion);
    require(json.at("port") == server.port, "a server's port differs");
    const Json& addresses = json.at("addresses");
    require(addresses.size() == server.addresses.size(), "a server's addresses differ");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        requireText(addresses[i], server.addresses[i]);
    }
    const Json& devices = json.at("devices");
    require(devices.size() == server.devices.size(), "a server's devices differ");
    for (std::size_t i = 0; i < devices.size(); ++i) {
        requireDevice(devices[i], server.devices[i]);
    }
}

void checkSearchResult(FuzzedDataProvider& input) {
    const std::string requestId = input.ConsumeRandomLengthString(32);
    std::list<ServerInfo> servers;
    std::vector<DeviceInfo> devices;
    while (input.remaining_bytes() > 0 && input.ConsumeBool()) {
        ServerInfo& server = servers.emplace_back();
        server.uid = input.ConsumeRandomLengthString(32);
        server.type = input.ConsumeRandomLengthString(32);
        while (input.ConsumeBool()) {
            server.addresses.push_back(input.ConsumeRandomLengthString(32));
        }
        server.port = input.ConsumeIntegral<std::uint16_t>();
        server.serverVersion = input.ConsumeRandomLengthString(32);
        while (input.ConsumeBool()) {
            server.devices.push_back(device(input));
        }
    }
    while (input.remaining_bytes() > 0) {
        devices.push_back(device(input));
    }
    const std::string text = cli::searchResultJson(requestId, servers, devices);
    require(text.find('\n') == std::string::npos, "searchResultJson wrote a line break");
    const Json json = parsed(text, "searchResultJson wrote no valid JSON document");
    require(json.is_object() && json.size() == 3, "not the three members");
    if (requestId.empty()) {
        require(json.at("requestId").is_null(), "an empty request id is not null");
    } else {
        requireText(json.at("requestId"), requestId);
    }
    require(json.at("servers").size() == servers.size(), "servers differ");
    std::size_t i = 0;
    for (const ServerInfo& server : servers) {
        requireServer(json.at("servers")[i++], server);
    }
    require(json.at("devices").size() == devices.size(), "devices differ");
    for (i = 0; i < devices.size(); ++i) {
        requireDevice(json.at("devices")[i], devices[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkString(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider input(data, size);
    checkSearchResult(input);
    return 0;
}
