/*
 * Checks processAnswer, which weighs one received datagram against the discovery request it
 * answers and, if the datagram is accepted, fills AnswerRecords with the servers and devices it
 * carries. Each datagram gets a verdict: unparsable or too deeply nested JSON, a message that is
 * not an answer and an answer to another request id are all refused without a log line, while in
 * an accepted one the servers and top-level devices take the sender's address. The process helper
 * replays datagrams in order, as one socket would, and gathers what was accepted. The version
 * member only ever produces a debug line, and parseJsonPayload refuses nesting deeper than
 * maxJsonNesting.
 */
#include <fstream>
#include <list>
#include <sstream>
#include <string>

#include <boost/algorithm/string/replace.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/answer_processing.h"
#include "support/log_capture.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers carrying previousId instead of requestId belong to another search and must be refused.
const std::string requestId = "lab-pc-9b2f4c1e-07d3-4a5b-8c6d-1e2f3a4b5c6d";
const std::string previousId = "lab-pc-0c6d3a1e-1111-4a5b-8c6d-1e2f3a4b5c6d";

// Reads a golden answer in binary mode, so its line feeds arrive as stored, and puts requestId
// wherever the file has @ID@ so the answer matches the request; a file that won't open fails the
// test and yields empty text.
std::string readTestData(const std::string& name) {
    std::ifstream in(std::string(RBFINDER_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return boost::algorithm::replace_all_copy(text.str(), "@ID@", requestId);
}

// members must start with a comma, as every caller's do; answerWith("") gives a bare answer with
// the type, version 3 and requestId.
std::string answerWith(const std::string& members) {
    return R"({"request":"kv-discovery-answer","version":3,"id":")" + requestId + "\"" + members +
           "}";
}

std::string answerFromServer(const std::string& uid) {
    return answerWith(R"(,"servers":[{"uid":")" + uid + R"(","type":"dataserver"}])");
}

// Handles datagrams in the order given, as one socket does, and gathers the records of
// those accepted.
struct Outcome {
    std::list<DeviceInfo> devices;
    std::list<ServerInfo> servers;
};

// Records are taken only from accepted datagrams, and splice empties the shared lists each time;
// only servers are asked for unless flags say otherwise.
Outcome process(const std::vector<ReceivedAnswer>& handled,
                std::int32_t flags = RequestFlag::servers) {
    // The request's id is requestId, so only answers carrying exactly that id are accepted.
    const auto request = makeDiscoveryRequest(discoveryProtocolVersion, requestId, flags, {}, {});
    Outcome outcome;
    AnswerRecords records;
    for (const auto& received : handled) {
        if (processAnswer(received, request, records) == AnswerVerdict::accepted) {
            outcome.devices.splice(outcome.devices.end(), records.devices);
            outcome.servers.splice(outcome.servers.end(), records.servers);
        }
    }
    return outcome;
}

std::vector<std::string> uids(const std::list<ServerInfo>& servers) {
    std::vector<std::string> result;
    for (const auto& server : servers) {
        result.push_back(server.uid);
    }
    return result;
}

TEST(AnswerProcessing, GoldenAnswerGivesServersAtTheSendersAddress) {
    const auto outcome = process({{"10.0.0.9", readTestData("answer_two_servers.json")}});
    EXPECT_THAT(outcome.devices, IsEmpty()) << "devices were not asked for";
    ASSERT_EQ(outcome.servers.size(), 2u);
    const auto& rb = outcome.servers.front();
    EXPECT_EQ(rb.uid, "RBLK-000123");
    EXPECT_TRUE(rb.isDataServer());
    EXPECT_THAT(rb.addresses, ElementsAre("10.0.0.9"));
    EXPECT_EQ(rb.port, 8080);
    EXPECT_EQ(rb.apiVersion, 6u);
    ASSERT_EQ(rb.devices.size(), 1u);
    const auto& device = rb.devices.front();
    EXPECT_EQ(device.serial, "000123");
    EXPECT_EQ(device.address, "") << "nested devices keep what they were read with";
    EXPECT_EQ(device.owner, "");
    EXPECT_EQ(device.status, "Available");
    EXPECT_TRUE(device.available);
    EXPECT_EQ(device.minServRev, 0xFFFFFFFFu);
    EXPECT_EQ(device.lastRefresh, 1733731200u);
    EXPECT_THAT(outcome.servers.back().addresses, ElementsAre("10.0.0.9"));
    EXPECT_EQ(outcome.servers.back().devices.at(0).serial, "A1");
}

// The golden file's single top-level device is reported only when devices are asked for and,
// unlike the nested ones, takes the sender's address; flags 0 yields nothing at all.
TEST(AnswerProcessing, RequestFlagsSelectDevicesAndServers) {
    const ReceivedAnswer golden{"10.0.0.9", readTestData("answer_two_servers.json")};
    const auto devicesOnly = process({golden}, RequestFlag::devices);
    EXPECT_THAT(devicesOnly.servers, IsEmpty());
    ASSERT_EQ(devicesOnly.devices.size(), 1u);
    EXPECT_EQ(devicesOnly.devices.front().serial, "top-level");
    EXPECT_EQ(devicesOnly.devices.front().address, "10.0.0.9");

    const auto both = process({golden}, RequestFlag::devices | RequestFlag::servers);
    EXPECT_EQ(both.devices.size(), 1u);
    EXPECT_EQ(both.servers.size(), 2u);

    const auto neither = process({golden}, 0);
    EXPECT_THAT(neither.devices, IsEmpty());
    EXPECT_THAT(neither.servers, IsEmpty());
}

// A raw line feed inside a string is read as a newline rather than refusing the datagram, whereas
// raw carriage returns and tabs are refused, as in RawCarriageReturn and RawTab.
TEST(AnswerProcessing, RawLineFeedInsideAStringIsRepaired) {
    const auto outcome = process({{"10.0.0.9", readTestData("answer_raw_linefeed.json")}});
    ASSERT_EQ(outcome.servers.size(), 1u);
    EXPECT_EQ(outcome.servers.front().serverVersion, "line one\nline two");
}

// Each of these is skipped silently; the valid answer stored around it still counts.
struct SkipCase {
    const char* name;
    std::string payload;
};

void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << c.name;
}

class SkippedDatagrams : public ::testing::TestWithParam<SkipCase> {};

// The valid answers around the bad one must both come through, in order, and the bad one must
// leave no log line.
TEST_P(SkippedDatagrams, AreDroppedWithoutStoppingTheOthers) {
    velmor::testing::LogCapture log;
    const auto outcome = process({{"10.0.0.1", answerFromServer("before")},
                                  {"10.0.0.2", GetParam().payload},
                                  {"10.0.0.3", answerFromServer("after")}});
    EXPECT_THAT(uids(outcome.servers), ElementsAre("before", "after"));
    EXPECT_THAT(log.lines(), IsEmpty());
}

// Depth-deep nesting written as all the openers and then all the closers, e.g. nestedBrackets(2,
// '[', ']') is [[]].
std::string nestedBrackets(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

// Among the refusals: the type and the id are compared exactly, so a different letter case or a
// trailing blank fails; nesting is refused by depth even when it is well formed; and JSON that
// parses must still be an object with a string request member.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedDatagrams,
    ::testing::Values(
        SkipCase{"NotJson", "{this is not json"},
        SkipCase{"CutShort", answerFromServer("cut").substr(0, 60)},
        SkipCase{"TrailingText", answerFromServer("x") + "garbage"},
        SkipCase{"RawCarriageReturn", answerWith(R"(,"servers":[{"uid":"a)"
                                                 "\r"
                                                 R"(b"}])")},
        SkipCase{"RawTab", answerWith(",\"servers\":[{\"uid\":\"a\tb\"}]")},
        SkipCase{"OtherType", R"({"request":"kv-discovery-identify","id":")" + requestId +
                                  R"(","servers":[{"uid":"x"}]})"},
        SkipCase{"RequestType", R"({"request":"kv-discovery-request","id":")" + requestId + "\"}"},
        SkipCase{"TypeInOtherCase",
                 R"({"request":"KV-discovery-answer","id":")" + requestId + "\"}"},
        SkipCase{"NoRequestMember", R"({"id":")" + requestId + R"(","servers":[{"uid":"x"}]})"},
        SkipCase{"RequestIsAnObject",
                 R"({"request":{"kv-discovery-answer":1},"id":")" + requestId + "\"}"},
        SkipCase{"PreviousSearchId", R"({"request":"kv-discovery-answer","id":")" + previousId +
                                         R"(","servers":[{"uid":"x"}]})"},
        SkipCase{"NoId", R"({"request":"kv-discovery-answer","servers":[{"uid":"x"}]})"},
        SkipCase{"IdWithTrailingBlank", R"({"request":"kv-discovery-answer","id":")" + requestId +
                                            R"( ","servers":[{"uid":"x"}]})"},
        SkipCase{"TopLevelArray", "[\"kv-discovery-answer\"]"}, SkipCase{"Empty", ""},
        SkipCase{"InvalidUtf8", answerWith(",\"servers\":[{\"uid\":\"\xc3\x28\xff\"}]")},
        SkipCase{"NestedArrays4096", nestedBrackets(2048, '[', ']')},
        SkipCase{"UnclosedBrackets4096", "{" + std::string(4095, '[')},
        SkipCase{"NestedObjects",
                 [] {
                     // Builds 1000 objects nested through member a and closes them all: well
                     // formed, but too deep.
                     std::string text;
                     for (int i = 0; i < 1000; ++i) {
                         text += "{\"a\":";
                     }
                     return text + "1" + std::string(1000, '}');
                 }()},
        // An escaped quote shifts the quote pairing of a pretty-printed answer; the
        // line feed after it turns into "\n" between members and the JSON breaks.
        SkipCase{"PrettyPrintedWithEscapedQuote",
                 "{\n\"request\": \"kv-discovery-answer\",\n\"id\": \"" + requestId +
                     "\",\n\"servers\": [{\"uid\": \"a\\\"b\"},\n{\"uid\": \"c\"}]\n}"}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

// Covers each verdict and how recordCount adds up: servers, the devices nested in them and the
// top-level devices all count, and even empty server objects count, so three {} give 3.
TEST(AnswerProcessing, EachDatagramGetsAVerdictAndAcceptedOnesTheirRecordCount) {
    const auto request = makeDiscoveryRequest(discoveryProtocolVersion, requestId,
                                              RequestFlag::servers | RequestFlag::devices, {}, {});
    const std::string serverWithTwoDevices =
        R"(,"servers":[{"uid":"s","devices":[{"serial":"A"},{"serial":"B"}]}],)"
        R"("devices":[{"serial":"A"}])";
    const struct {
        std::string payload;
        AnswerVerdict verdict;
        std::size_t records;
    } cases[] = {
        {"{not json", AnswerVerdict::notJson, 0},
        {nestedBrackets(100, '[', ']'), AnswerVerdict::notJson, 0},
        {R"({"request":"kv-discovery-request","id":")" + requestId + R"("})",
         AnswerVerdict::notAnAnswer, 0},
        {R"({"request":"kv-discovery-answer","id":")" + previousId + R"("})",
         AnswerVerdict::otherRequest, 0},
        {answerWith(""), AnswerVerdict::accepted, 0},
        // The server, the two devices it carries and the top-level device.
        {answerWith(serverWithTwoDevices), AnswerVerdict::accepted, 4},
        {answerWith(R"(,"servers":[{},{},{}])"), AnswerVerdict::accepted, 3},
    };
    for (const auto& c : cases) {
        AnswerRecords records;
        records.servers.emplace_back(); // leftovers are replaced
        // Refused payloads also leave records holding 0, so the leftover server is cleared
        // whatever the verdict.
        EXPECT_EQ(processAnswer({"10.0.0.7", c.payload}, request, records), c.verdict) << c.payload;
        EXPECT_EQ(records.recordCount(), c.records) << c.payload;
    }
}

// Identical datagrams each yield a server, and each server keeps only its own sender's address.
TEST(AnswerProcessing, NothingIsDeduplicated) {
    const auto outcome = process({{"10.0.0.1", answerFromServer("A")},
                                  {"10.0.0.2", answerFromServer("B")},
                                  {"10.0.0.2", answerFromServer("B")}});
    EXPECT_THAT(uids(outcome.servers), ElementsAre("A", "B", "B"));
    EXPECT_THAT(outcome.servers.front().addresses, ElementsAre("10.0.0.1"));
}

// An empty array, an empty string or no servers member give no servers; addresses listed in the
// JSON give way to the sender's; and servers given as an object yield its values in document
// order, s2 before s1, not sorted by key.
TEST(AnswerProcessing, ServerListShapes) {
    EXPECT_THAT(process({{"h", answerWith(R"(,"servers":[])")}}).servers, IsEmpty());
    EXPECT_THAT(process({{"h", answerWith(R"(,"servers":"")")}}).servers, IsEmpty());
    EXPECT_THAT(process({{"h", answerWith("")}}).servers, IsEmpty());
    const auto two = process(
        {{"192.168.1.3",
          answerWith(
              R"(,"servers":[{"uid":"x","addresses":["1.1.1.1","2.2.2.2"]},{"uid":"y"}])")}});
    ASSERT_EQ(two.servers.size(), 2u);
    for (const auto& server : two.servers) {
        EXPECT_THAT(server.addresses, ElementsAre("192.168.1.3"));
    }
    const auto keyed =
        process({{"h", answerWith(R"(,"servers":{"s2":{"uid":"2"},"s1":{"uid":"1"}})")}});
    EXPECT_THAT(uids(keyed.servers), ElementsAre("2", "1"));
}

struct VersionCase {
    const char* version; // JSON member text, or nullptr for a missing member
    const char* logLine; // expected debug line, or nullptr for none
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << (c.version != nullptr ? c.version : "missing");
}

class AnswerVersions : public ::testing::TestWithParam<VersionCase> {};

// Whatever the version member holds, the answer is accepted; only the debug log tells the versions
// apart.
TEST_P(AnswerVersions, AreLoggedButNeverRejected) {
    std::string answer = R"({"request":"kv-discovery-answer","id":")" + requestId + "\"";
    if (GetParam().version != nullptr) {
        answer += std::string(",\"version\":") + GetParam().version;
    }
    answer += R"(,"servers":[{"uid":"v"}]})";

    velmor::testing::LogCapture log;
    const auto outcome = process({{"h", answer}});
    EXPECT_THAT(uids(outcome.servers), ElementsAre("v"));
    if (GetParam().logLine == nullptr) {
        EXPECT_THAT(log.lines(), IsEmpty());
    } else {
        EXPECT_THAT(log.lines(), ElementsAre(std::string("[debug] ") + GetParam().logLine));
    }
}

constexpr const char* outdated = "Discovery answer sent by an outdated server";
constexpr const char* newer = "Discovery answer sent by a newer server. Please upgrade client.";

// Worked mapping: 3 as a number or as a string, even with a leading blank or a fraction, reads as
// current and logs nothing; 2, 0, a missing member and non-numeric text log as outdated; 4 logs as
// newer.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerVersions,
                         ::testing::Values(VersionCase{"3", nullptr}, VersionCase{"\"3\"", nullptr},
                                           VersionCase{"\" 3\"", nullptr},
                                           VersionCase{"\"3.9\"", nullptr},
                                           VersionCase{"2", outdated}, VersionCase{"0", outdated},
                                           VersionCase{nullptr, outdated},
                                           VersionCase{"\"three\"", outdated},
                                           VersionCase{"4", newer}, VersionCase{"\"-1\"", newer},
                                           VersionCase{"99999999999", outdated}));

// Ten thousand digits: the uid keeps them as text, while port and the quoted apiVersion fall back
// to 0 instead of the answer being refused.
TEST(AnswerProcessing, HostileValuesGiveBoundedDefaults) {
    const std::string digits(10000, '9');
    const auto outcome =
        process({{"h", answerWith(R"(,"servers":[{"uid":")" + digits + R"(","port":)" + digits +
                                  R"(,"apiVersion":")" + digits + "\"}]")}});
    ASSERT_EQ(outcome.servers.size(), 1u);
    EXPECT_EQ(outcome.servers.front().uid, digits);
    EXPECT_EQ(outcome.servers.front().port, 0);
    EXPECT_EQ(outcome.servers.front().apiVersion, 0u);
}

// Worked cases: brackets and braces inside strings, escaped quotes included, are not counted;
// closers with no opener don't push the count below zero; and counting stops one past the limit,
// giving 65 for a limit of 64.
TEST(JsonNesting, CountsStructureButNotStrings) {
    EXPECT_EQ(jsonNestingDepth("{}", 64), 1u);
    EXPECT_EQ(jsonNestingDepth(R"({"a":[{"b":[]}]})", 64), 4u);
    EXPECT_EQ(jsonNestingDepth(R"({"a":"[[[{{{\"[[["})", 64), 1u);
    EXPECT_EQ(jsonNestingDepth("]]]{", 64), 1u);
    EXPECT_EQ(jsonNestingDepth(std::string(4096, '['), 64), 65u) << "stops once over the limit";
}

TEST(JsonNesting, DeepestAcceptedAnswerParses) {
    auto nested = [](std::size_t depth) {
        std::string text = answerWith(",\"servers\":[]");
        // Drops the closing brace so the x member can follow; the outer object plus depth - 1
        // arrays then make exactly depth levels, and the servers array stays shallower.
        text.pop_back();
        return text + ",\"x\":" + nestedBrackets(depth - 1, '[', ']') + "}";
    };
    // Exactly maxJsonNesting levels parse and one more level is refused, which pins the limit from
    // both sides.
    EXPECT_TRUE(parseJsonPayload(nested(maxJsonNesting)).has_value());
    EXPECT_FALSE(parseJsonPayload(nested(maxJsonNesting + 1)).has_value());
}

} // namespace
} // namespace velmor
