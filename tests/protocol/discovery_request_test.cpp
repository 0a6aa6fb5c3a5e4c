/*
 * Pins the exact text serializeDiscoveryRequest writes for a DiscoveryRequest: member order, which
 * members appear for each flag combination, how texts are escaped and the trailing line feed. One
 * test fixes a full request byte for byte; a parameterised suite covers the edge cases, each named
 * so a failure shows which.
 */
#include <string>

#include <gtest/gtest.h>

#include "protocol/discovery_message.h"

namespace velmor {
namespace {

TEST(DiscoveryRequest, SystemRequestIsExactOnTheWire) {
    const auto request = makeDiscoveryRequest(discoveryProtocolVersion,
                                              "lab-pc-9b2f4c1e-07d3-4a5b-8c6d-1e2f3a4b5c6d",
                                              RequestFlag::servers, {}, {});
    // The serialised request ends in a line feed, which both the expected text and the byte count
    // include.
    const std::string text = serializeDiscoveryRequest(request);
    EXPECT_EQ(text, "{\"request\":\"kv-discovery-request\",\"version\":\"3\","
                    "\"id\":\"lab-pc-9b2f4c1e-07d3-4a5b-8c6d-1e2f3a4b5c6d\",\"servers\":\"\"}\n");
    // A second, independent check: a text differing only in an escape or a dropped byte still
    // changes the length.
    EXPECT_EQ(text.size(), 113u);
}

// One parameter row: its name becomes the test's suffix and is what PrintTo shows.
struct SerializationCase {
    const char* name;
    DiscoveryRequest request;
    std::string expected;
};

// Without this overload gtest would print the case as raw object bytes.
void PrintTo(const SerializationCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestSerialization : public ::testing::TestWithParam<SerializationCase> {};

TEST_P(RequestSerialization, WritesMembersInOrder) {
    EXPECT_EQ(serializeDiscoveryRequest(GetParam().request), GetParam().expected);
}

// makeDiscoveryRequest takes no minimum version, so the helper sets minDiscoveryVersion on its
// result afterwards.
DiscoveryRequest request(std::uint32_t version, std::string id, std::uint32_t minVersion,
                         std::int32_t flags, std::vector<std::string> devices,
                         std::vector<std::string> servers) {
    auto result =
        makeDiscoveryRequest(version, std::move(id), flags, std::move(devices), std::move(servers));
    result.minDiscoveryVersion = minVersion;
    return result;
}

// The cases show flag 1 writing devices, 2 servers and 3 both: flags 0 drop the lists even when
// given; empty texts are skipped, so {"a","","b"} gives ["a","b"] and a list left empty, or of
// empty texts only, gives ""; a non-zero minimum version follows the id; versions are written
// unsigned as quoted decimal text. The lambda turns each case's name into the test name, so names
// must stay letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestSerialization,
    ::testing::Values(
        SerializationCase{
            "NoListFlags", request(3, "x", 0, 0, {"a"}, {"b"}),
            "{\"request\":\"kv-discovery-request\",\"version\":\"3\",\"id\":\"x\"}\n"},
        SerializationCase{"BothListsEmptyTextsDropped", request(3, "x", 0, 3, {"a", "", "b"}, {}),
                          "{\"request\":\"kv-discovery-request\",\"version\":\"3\",\"id\":\"x\","
                          "\"devices\":[\"a\",\"b\"],\"servers\":\"\"}\n"},
        SerializationCase{"OnlyEmptyTextsGiveEmptyString", request(3, "x", 0, 1, {"", ""}, {}),
                          "{\"request\":\"kv-discovery-request\",\"version\":\"3\",\"id\":\"x\","
                          "\"devices\":\"\"}\n"},
        SerializationCase{"MinimumVersionAfterId", request(3, "x", 2, 2, {}, {"s1"}),
                          "{\"request\":\"kv-discovery-request\",\"version\":\"3\",\"id\":\"x\","
                          "\"minDiscoveryVersion\":\"2\",\"servers\":[\"s1\"]}\n"},
        SerializationCase{"LargestVersionHasNoSign", request(4294967295u, "x", 0, 0, {}, {}),
                          "{\"request\":\"kv-discovery-request\",\"version\":\"4294967295\","
                          "\"id\":\"x\"}\n"},
        SerializationCase{"VersionZero", request(0, "", 0, 0, {}, {}),
                          "{\"request\":\"kv-discovery-request\",\"version\":\"0\",\"id\":\"\"}\n"},
        // Quote, backslash and slash get a backslash; control bytes their short or \u00XX
        // escape; bytes from 0x80 up and DEL pass unchanged.
        SerializationCase{"EscapesLikeThePropertyTreeWriter",
                          request(3, "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f\xc3\xa9", 0, 0, {}, {}),
                          "{\"request\":\"kv-discovery-request\",\"version\":\"3\",\"id\":"
                          "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0001\\u001F\x7f\xc3\xa9\"}\n"}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

} // namespace
} // namespace velmor
