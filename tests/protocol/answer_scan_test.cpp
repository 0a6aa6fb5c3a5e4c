/*
 * Checks scanAnswerRecordCount against processAnswer over a table of answer payloads. Each row
 * gives a payload, the RequestFlag bits of the request, and the count the scan should give, or
 * nullopt where it should decline. Where the scan gives a count, processAnswer must accept the
 * same payload and its AnswerRecords must hold that same count. A payload the scan declines is
 * never handed to processAnswer, so those rows assert nothing about the full handling.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/answer_processing.h"
#include "protocol/answer_scan.h"

namespace velmor {
namespace {

// Both the request and every well-formed answer carry this id; a row with any other id expects the
// scan to decline.
const std::string scanRequestId = "lab-pc-9b2f4c1e-07d3-4a5b-8c6d-1e2f3a4b5c6d";

// Appends members straight after the id, so a non-empty argument must begin with a comma; an empty
// one gives an object with just the three leading members.
std::string scanAnswerWith(const std::string& members) {
    return R"({"request":"kv-discovery-answer","version":"3","id":")" + scanRequestId + "\"" +
           members + "}";
}

// One table row: a label for SCOPED_TRACE, the raw payload, the flags the request is made with,
// and the expected scan result.
struct ScanCase {
    const char* what;
    std::string payload;
    std::int32_t flags;
    std::optional<std::size_t> records; // what the scan gives
};

// Asks for both kinds, so device records count alongside server records.
const std::int32_t both = RequestFlag::devices | RequestFlag::servers;

// Worked counts: in the first row two servers plus the first server's two devices give 4; the
// third asks for servers only, so the top-level device is skipped and one server gives 1; in the
// object row server "a" and its member "x" give 2.
std::vector<ScanCase> scanCases() {
    return {
        {"servers and their devices", scanAnswerWith(R"(,"servers":[{"devices":[{},{}]},{}])"),
         both, 4},
        {"devices beside the servers",
         scanAnswerWith(R"(,"devices":[{"serial":"A"}],"servers":[{"devices":[1]}])"), both, 3},
        {"devices not asked for", scanAnswerWith(R"(,"devices":[{}],"servers":[{}])"),
         RequestFlag::servers, 1},
        {"the first of repeated members", scanAnswerWith(R"(,"servers":[{}],"servers":[{},{}])"),
         both, 1},
        {"a server's first devices member",
         scanAnswerWith(R"(,"servers":[{"devices":[{}],"devices":[{},{}]}])"), both, 2},
        {"members of an object as servers",
         scanAnswerWith(R"(,"servers":{"a":{"devices":{"x":1}}})"), both, 2},
        {"arrays and scalars as servers",
         scanAnswerWith(R"(,"servers":[[{"devices":[1]}],7,"s",null,true,-0.5e+3])"), both, 6},
        {"scalar members give none", scanAnswerWith(R"(,"devices":"x","servers":12)"), both, 0},
        {"an escaped key is another key", scanAnswerWith(R"(,"servers":[{"dev\/ices":[{}]}])"),
         both, 1},
        {"spaces, tabs and returns",
         " {\t\"request\" :\"kv-discovery-answer\",\r\"id\": \"" + scanRequestId +
             "\" , \"servers\" : [ { } ] } ",
         both, 1},
        {"another request's id", R"({"request":"kv-discovery-answer","id":"other","servers":[{}]})",
         both, std::nullopt},
        {"not an answer", R"({"request":"kv-discovery-request","id":")" + scanRequestId + "\"}",
         both, std::nullopt},
        {"a type that is no string", R"({"request":{},"id":")" + scanRequestId + "\"}", both,
         std::nullopt},
        {"a \\u escape", scanAnswerWith(R"(,"servers":[{"uid":"\u0041"}])"), both, std::nullopt},
        {"a line feed", scanAnswerWith(",\"servers\":[{}]\n"), both, std::nullopt},
        {"a byte outside ASCII", scanAnswerWith(",\"servers\":[{\"uid\":\"\xc3\xa9\"}]"), both,
         std::nullopt},
        {"a trailing comma", scanAnswerWith(R"(,"servers":[{},])"), both, std::nullopt},
        {"a number without digits after the point", scanAnswerWith(R"(,"servers":[1.])"), both,
         std::nullopt},
        {"text after the object", scanAnswerWith(R"(,"servers":[{}])") + "x", both, std::nullopt},
        {"an array at the top", "[" + scanAnswerWith("") + "]", both, std::nullopt},
        {"nesting too deep",
         scanAnswerWith(R"(,"servers":[)" + std::string(70, '[') + std::string(70, ']') + "]"),
         both, std::nullopt},
    };
}

// The scan stands in for the answer handling only where it gives a count: that count must
// be the handling's, for an answer it accepts.
TEST(AnswerScan, CountsTheRecordsOfAnswersThatTheHandlingAccepts) {
    for (const ScanCase& scan : scanCases()) {
        SCOPED_TRACE(scan.what);
        // Empty device and server lists; only the flags vary between rows.
        const auto request =
            makeDiscoveryRequest(discoveryProtocolVersion, scanRequestId, scan.flags, {}, {});
        const auto records = scanAnswerRecordCount(scan.payload, request);
        EXPECT_EQ(records, scan.records);
        // A nullopt from the scan ends the row here, whatever the handling would do with that
        // payload.
        if (records) {
            AnswerRecords parsed;
            // ASSERT stops the test at the first row the handling rejects, since comparing counts
            // after that means nothing.
            ASSERT_EQ(processAnswer({"192.0.2.1", scan.payload}, request, parsed),
                      AnswerVerdict::accepted);
            EXPECT_EQ(parsed.recordCount(), *records);
        }
    }
}

} // namespace
} // namespace velmor
