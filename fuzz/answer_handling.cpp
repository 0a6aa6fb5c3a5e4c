// One socket's answer handling on one datagram. Every "@ID@" in the input becomes the
// request's id, so that the fuzzer reaches the records behind the id check. Where the
// scan before parsing gives a record count, the handling must accept the answer with it.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "fuzz/fuzz_check.h"
#include "protocol/answer_processing.h"
#include "protocol/answer_scan.h"

using namespace velmor;
using velmor::fuzz::require;

namespace {

const char* const sender = "192.0.2.7";

void checkDevice(const DeviceInfo& device) {
    require(device.interfaces.count(InterfaceType::None) == 0, "an interface None was kept");
    require(device.minServRev != 0, "minServRev 0 was not turned into no limit");
    require(device.owner != "none", "owner none was kept");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DiscoveryRequest request = makeDiscoveryRequest(
        discoveryProtocolVersion, "fuzzhost-6f1c2a4e-93b7-4d0a-8e55-0b8c7d2e1f3a",
        RequestFlag::devices | RequestFlag::servers, {}, {});
    std::string payload(reinterpret_cast<const char*>(data), size);
    boost::algorithm::replace_all(payload, "@ID@", request.id);
    const auto scanned = scanAnswerRecordCount(payload, request);

    AnswerRecords records;
    records.devices.emplace_back(); // leftovers must be replaced
    records.servers.emplace_back();
    const AnswerVerdict verdict = processAnswer({sender, std::move(payload)}, request, records);
    if (scanned) {
        require(verdict == AnswerVerdict::accepted,
                "the scan counted an answer that the handling does not accept");
        require(records.recordCount() == *scanned, "the scan's record count is not the handling's");
    }
    if (verdict != AnswerVerdict::accepted) {
        return 0;
    }
    for (const DeviceInfo& device : records.devices) {
        require(device.address == sender, "a device does not carry the sender's address");
        checkDevice(device);
    }
    for (const ServerInfo& server : records.servers) {
        require(server.addresses.size() == 1 && server.addresses.front() == sender,
                "a server's addresses are not just the sender");
        for (const DeviceInfo& device : server.devices) {
            checkDevice(device);
        }
    }
    return 0;
}
