// rbfind as a user runs it, against rbsim, inside network namespaces made for the test.
#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json_document.h"
#include "rbfind_process.h"
#include "support/netns.h"
#include "support/simulator_process.h"
#include "support/temp_file.h"

namespace velmor::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using Runs = std::vector<std::vector<std::string>>;

// Where the simulator runs: here, or in a peer namespace over a veth pair, in this side's
// subnet or in a wider one that does not fit in ours.
enum class Where { loopback, peer, peerOutsideOurSubnet };

// Starts rbsim with `simArgs` (none: no simulator) in the test's namespace or in a peer
// namespace reached over a veth pair, and runs rbfind once per entry of `runs`. For
// namespace bodies.
std::vector<RbfindResult> searchAgainstSimulator(const std::vector<std::string>& simArgs,
                                                 const Runs& runs, Where where = Where::loopback) {
    SimulatorProcess simulator;
    // This config is built on every call but is only used for Where::peerOutsideOurSubnet.
    // Where::peer takes the default config.
    PeerNamespaceConfig wider;
    wider.peerAddress = "10.77.1.2/16"; // reaches 10.77.0.1; not in its /24
    // With an empty simArgs no simulator starts, so every run meets silence on the network.
    if (simArgs.empty()) {
        // nothing answers
    } else if (where == Where::loopback) {
        simulator.start(simArgs);
    } else {
        // The wider prefix puts the peer outside this side's /24 while the link still reaches it.
        simulator.startInPeerNamespace(simArgs,
                                       where == Where::peer ? PeerNamespaceConfig{} : wider);
    }
    std::vector<RbfindResult> results;
    // The runs go one after another against the same simulator, so each sees the same answers.
    for (const auto& args : runs) {
        results.push_back(runRbfind(args));
    }
    // This check is needed because the simulator was never started when simArgs was empty.
    if (simulator.running()) {
        simulator.stop();
    }
    return results;
}

// Servers that exercise every rule of the window's filter, in one answer.
const char* const filterConfig = R"({"servers":[
 {"uid":"","type":"DataServer","devices":[{"serial":"RB0001","type":"RBLK","address":"192.168.9.9","minServRev":0}]},
 {"uid":"lab-rb0002-x","type":"dataserver","devices":[{"serial":"RB0002"},{"serial":"RB0003"},{"serial":"QD4001","type":"QD4"}]},
 {"uid":"","type":"gateway","devices":[{"serial":"RB0004"}]},
 {"uid":"","type":"dataserver","devices":[{"serial":"RB0005"},{"serial":"RB0006"}]},
 {"uid":"other-RB0001","type":"DATASERVER","devices":[{"serial":"RB0001","address":"10.9.9.9"}]},
 {"uid":"","type":"dataserver","devices":[{"serial":"rb0007","type":"rblk"}]}
]})";

// The default run lists only RB0001 and RB0002. --all lists every distinct serial once, with QD4
// first and lowercase rblk last, unlike the config's order. Devices given no type in the config
// are listed as RBLK.
TEST(RbfindEndToEnd, ListsWhatTheWindowListsAndAllWithAll) {
    inNewNetworkNamespace([] {
        const TempFile config(filterConfig);
        const auto results = searchAgainstSimulator(
            {"--config", config.path(), "--quiet"},
            {{"--timeout", "700"}, {"--timeout", "700", "--all"}, {"--json", "--timeout", "700"}});
        ASSERT_EQ(results.size(), 3U);

        // The sender's address, not the device's own; RB0001 of two servers listed once.
        EXPECT_EQ(results[0].out, "RBLK - RB0001 - 127.0.0.1\nRBLK - RB0002 - 127.0.0.1\n");
        EXPECT_EQ(results[0].status, 0);
        EXPECT_EQ(results[0].err, "");

        EXPECT_EQ(results[1].out, "QD4 - QD4001 - 127.0.0.1\n"
                                  "RBLK - RB0001 - 127.0.0.1\n"
                                  "RBLK - RB0002 - 127.0.0.1\n"
                                  "RBLK - RB0003 - 127.0.0.1\n"
                                  "RBLK - RB0004 - 127.0.0.1\n"
                                  "RBLK - RB0005 - 127.0.0.1\n"
                                  "RBLK - RB0006 - 127.0.0.1\n"
                                  "rblk - rb0007 - 127.0.0.1\n");
        EXPECT_EQ(results[1].status, 0);

        // Every server record (one per loopback socket that got the answer), the selected
        // devices in selection order with their family, and the values as read, of their
        // own kinds.
        EXPECT_EQ(results[2].status, 0);
        // The JSON document ends with a line end, like the text output.
        ASSERT_THAT(results[2].out, ::testing::EndsWith("\n"));
        const Json json = parsed(results[2].out);
        EXPECT_TRUE(json["requestId"].is_string() && !json["requestId"].empty());
        const Json& servers = json["servers"];
        // The six servers of the config, each recorded twice, give 12 records. The types therefore
        // repeat the config's order twice, with their original case.
        ASSERT_EQ(servers.size(), 12U) << json;
        std::vector<std::string> types;
        for (const Json& server : servers) {
            types.push_back(server["type"]);
        }
        EXPECT_EQ(types,
                  (std::vector<std::string>{"DataServer", "dataserver", "gateway", "dataserver",
                                            "DATASERVER", "dataserver", "DataServer", "dataserver",
                                            "gateway", "dataserver", "DATASERVER", "dataserver"}));
        // Here the server's address is the sender's, while the nested device keeps the address
        // from the config.
        EXPECT_EQ(servers[0]["addresses"], Json::array({"127.0.0.1"}));
        EXPECT_EQ(servers[0]["devices"][0]["address"], "192.168.9.9");
        EXPECT_EQ(servers[0]["devices"][0]["minServRev"], 4294967295U); // 0 in the file
        // The config sets neither port nor apiVersion, yet the test expects 80 and 1.
        EXPECT_EQ(servers[0]["port"], 80);
        EXPECT_EQ(servers[0]["apiVersion"], 1);
        const Json& devices = json["devices"];
        // Only the two devices that the default text listing shows are selected, RB0001 before
        // RB0002.
        ASSERT_EQ(devices.size(), 2U);
        const Json& rb1 = devices[0];
        EXPECT_EQ(rb1["serial"], "RB0001");
        // The selected record carries the sender's address, unlike the nested copy of the same
        // device.
        EXPECT_EQ(rb1["address"], "127.0.0.1");
        EXPECT_EQ(rb1["owner"], "");           // "none" on the wire
        EXPECT_EQ(rb1["status"], "Available"); // "free" on the wire
        EXPECT_EQ(rb1["interfaces"], Json::array({1, 2}));
        EXPECT_EQ(rb1["connected"], 2);
        EXPECT_EQ(rb1["connectedServerUid"], "");
        EXPECT_EQ(rb1["available"], true);
        EXPECT_EQ(rb1["family"], 4);
        EXPECT_EQ(devices[1]["serial"], "RB0002");
        // The members in the wire's order.
        EXPECT_THAT(results[2].out, HasSubstr("\"interfaces\":[1,2],\"connected\":2,"
                                              "\"connectedServerUid\":\"\",\"available\":true,"));
    });
}

// The simulator runs in the peer namespace. Without --address, or with this side's veth address,
// the device is found at the peer's address, not at the address in the config. Searching only from
// loopback finds nothing and gives status 1.
TEST(RbfindEndToEnd, ShowsTheSenderAddressAndSearchesOnlyFromGivenAddresses) {
    inNewNetworkNamespace([] {
        const TempFile config(
            R"({"servers":[{"uid":"","devices":[{"serial":"RB0100","address":"192.168.9.9"}]}]})");
        const auto results = searchAgainstSimulator({"--config", config.path(), "--quiet"},
                                                    {{"--timeout", "700"},
                                                     {"--timeout", "700", "--address", "10.77.0.1"},
                                                     {"--timeout", "700", "--address", "127.0.0.1"},
                                                     {"--address", "10.77.0.9"}},
                                                    Where::peer);
        ASSERT_EQ(results.size(), 4U);
        EXPECT_EQ(results[0].out, "RBLK - RB0100 - 10.77.0.2\n");
        EXPECT_EQ(results[0].status, 0);
        EXPECT_EQ(results[1].out, "RBLK - RB0100 - 10.77.0.2\n");
        EXPECT_EQ(results[2].out, "");
        EXPECT_EQ(results[2].status, 1);
        // The last run needs no --timeout, since it is expected to stop with status 2 on the
        // address check. Across these tests, 0 means listed, 1 nothing listed, 2 a bad argument
        // and 3 a failure.
        EXPECT_EQ(results[3].status, 2);
        EXPECT_THAT(results[3].err, HasSubstr("'10.77.0.9' is not a local IPv4 address"));
    });
}

// The simulator joins the group only on its loopback link, so multicast from here does
// not reach it: only a request sent to its address does.
TEST(RbfindEndToEnd, HostAsksAnInstrumentThatMulticastDoesNotReach) {
    // The plain multicast search hears nothing. With --host the request goes to the peer's address
    // and the answer arrives. A name that does not resolve is an argument error.
    inNewNetworkNamespace([] {
        const auto results = searchAgainstSimulator(
            {"--serial", "RB0100", "--interface", "lo", "--quiet"},
            {{"--timeout", "700"},
             {"--timeout", "700", "--host", "10.77.0.2"},
             {"--timeout", "700", "--host", "10.77.0.2", "--json", "--diagnose"},
             {"--host", "no-such-instrument.invalid"}},
            Where::peer);
        ASSERT_EQ(results.size(), 4U);
        EXPECT_EQ(results[0].out, "");
        EXPECT_EQ(results[0].status, 1);
        EXPECT_EQ(results[1].out, "RBLK - RB0100 - 10.77.0.2\n");
        EXPECT_EQ(results[1].status, 0) << results[1].err;

        const Json json = parsed(results[2].out);
        EXPECT_EQ(json["devices"][0]["address"], "10.77.0.2");
        const Json& sockets = json["diagnosis"]["sockets"];
        // Both diagnosed sockets go from this side's veth address to the host, and each accepts
        // exactly one answer.
        ASSERT_EQ(sockets.size(), 2U);
        for (const Json& socket : sockets) {
            EXPECT_EQ(socket["localAddress"], "10.77.0.1");
            EXPECT_EQ(socket["destination"], "10.77.0.2");
            EXPECT_EQ(socket["accepted"], 1);
        }

        EXPECT_EQ(results[3].status, 2);
        EXPECT_THAT(results[3].err,
                    HasSubstr("rbfind: cannot resolve host 'no-such-instrument.invalid'"));
    });
}

// An instrument heard on the link but outside our subnet is listed, and the diagnosis
// says why its page will not open.
TEST(RbfindEndToEnd, DiagnoseFlagsAnInstrumentOutsideOurSubnet) {
    // The answer is listed with status 0 even though the peer lies outside this side's subnet. The
    // diagnosis holds exactly one reachability finding, of kind "unreachable", naming the device's
    // address.
    inNewNetworkNamespace([] {
        const auto results = searchAgainstSimulator({"--serial", "RB0100", "--quiet"},
                                                    {{"--timeout", "700", "--json", "--diagnose"}},
                                                    Where::peerOutsideOurSubnet);
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].status, 0) << results[0].err;
        const Json json = parsed(results[0].out);
        EXPECT_EQ(json["devices"][0]["address"], "10.77.1.2");
        const Json& findings = json["diagnosis"]["reachability"];
        ASSERT_EQ(findings.size(), 1U) << json;
        EXPECT_EQ(findings[0]["kind"], "unreachable");
        EXPECT_EQ(findings[0]["subject"], "10.77.1.2");
    });
}

// The simulator is given an --id, so its answer is counted as another request's id: received and
// stored, but not accepted. Nothing is listed (status 1), and the diagnosis line and the hint
// explain why.
TEST(RbfindEndToEnd, DiagnoseTellsWhyAnswersWereNotListed) {
    inNewNetworkNamespace([] {
        const auto results =
            searchAgainstSimulator({"--serial", "RB0042", "--id", "an-earlier-search", "--quiet"},
                                   {{"--timeout", "500", "--diagnose"}});
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].status, 1);
        EXPECT_THAT(results[0].out,
                    HasSubstr("  127.0.0.1 -> 127.0.0.1:8017: request sent; 1 datagrams "
                              "received, 1 stored, 0 accepted as answers to this search; "
                              "skipped: 1 another request's id\n"));
        EXPECT_THAT(results[0].out,
                    HasSubstr("Hint: answers were sent to us but none matched this search"));
    });
}

// No simulator runs. A plain search exits 1 with nothing on either stream. --json still prints the
// empty document, and -v adds the search summary on stderr. A negative timeout is an argument
// error that points to --help and leaves stdout empty. The last entry asks for stdout to be
// /dev/full, which refuses every write.
TEST(RbfindEndToEnd, ExitStatusesAndVerboseDiagnostics) {
    inNewNetworkNamespace([] {
        const auto results =
            searchAgainstSimulator({}, {{"--timeout", "300"},
                                        {"--timeout", "300", "--json"},
                                        {"--timeout", "300", "-v"},
                                        {"--timeout", "-1"},
                                        {"--help"},
                                        {"--version"},
                                        {"--timeout", "300", "--json", ">/dev/full"}});
        ASSERT_EQ(results.size(), 7U);
        EXPECT_EQ(results[0].status, 1);
        EXPECT_EQ(results[0].out, "");
        EXPECT_EQ(results[0].err, "");
        EXPECT_EQ(results[1].status, 1);
        EXPECT_THAT(results[1].out, HasSubstr("\"servers\":[],\"devices\":[]}\n"));
        EXPECT_EQ(results[2].status, 1);
        EXPECT_THAT(results[2].err, HasSubstr("[debug] Search "));
        EXPECT_EQ(results[3].status, 2);
        EXPECT_THAT(results[3].err, HasSubstr("rbfind: '--timeout' expects milliseconds"));
        EXPECT_THAT(results[3].err, HasSubstr("--help"));
        EXPECT_EQ(results[3].out, "");
        EXPECT_EQ(results[4].status, 0);
        EXPECT_THAT(results[4].out, HasSubstr("Usage: rbfind"));
        EXPECT_EQ(results[5].status, 0);
        // The version line is the program name, a space, the version string and a newline, with
        // nothing else.
        EXPECT_EQ(results[5].out, "rbfind " RBFIND_TEST_VERSION "\n");
        // Output that could not be written is a failure, not "no device".
        EXPECT_EQ(results[6].status, 3);
        EXPECT_EQ(results[6].err, "rbfind: could not write the output\n");
    });
}

TEST(RbfindEndToEnd, NetworkTextCannotReachTheTerminalRaw) {
    inNewNetworkNamespace([] {
        const TempFile config(
            R"({"servers":[{"uid":"","devices":[{"serial":"RB\u001b]0;x\u0007\u009b1","type":"RB\r\n"}]}]})");
        const auto results =
            searchAgainstSimulator({"--config", config.path(), "--quiet"},
                                   {{"--timeout", "500"}, {"--timeout", "500", "--json"}});
        ASSERT_EQ(results.size(), 2U);
        // Each text line is type, serial and address, joined by " - ".
        EXPECT_EQ(results[0].out, "RB\\x0d\\x0a - RB\\x1b]0;x\\x07\\x9b1 - 127.0.0.1\n");
        EXPECT_THAT(results[1].out, HasSubstr("\"serial\":\"RB\\u001b]0;x\\u0007\\u009b1\""));
        EXPECT_EQ(parsed(results[1].out)["devices"][0]["serial"], "RB\x1b]0;x\x07\xC2\x9B"
                                                                  "1");
        // Neither output may hold a raw ESC, BEL or CR byte.
        for (const auto& result : results) {
            EXPECT_EQ(result.out.find_first_of("\x1b\x07\r"), std::string::npos) << result.out;
        }
    });
}

// The searches may take ten minutes: only stopping at the first device lets rbfind exit
// before the run's guard kills it.
TEST(RbfindEndToEnd, FirstReturnsAtTheFirstDevice) {
    // One simulator answers for RB0001 and RB0002 in a single server. With --first, each run must
    // return right after the first device, well before its ten-minute timeout. The third run shows
    // the same holds with --address and --all.
    inNewNetworkNamespace([] {
        const auto results = searchAgainstSimulator(
            {"--serial", "RB0001", "--serial", "RB0002", "--uid", "RB0001+RB0002", "--quiet"},
            {{"--first", "--timeout", "600000"},
             {"--first", "--timeout", "600000", "--json"},
             {"--first", "--timeout", "600000", "--address", "127.0.0.1", "--all"}});
        ASSERT_EQ(results.size(), 3U);
        EXPECT_EQ(results[0].status, 0);
        EXPECT_EQ(results[0].out, "RBLK - RB0001 - 127.0.0.1\n"); // the first one only
        EXPECT_EQ(results[1].status, 0);
        const Json json = parsed(results[1].out);
        ASSERT_EQ(json["devices"].size(), 1U);
        EXPECT_EQ(json["devices"][0]["serial"], "RB0001");
        EXPECT_EQ(results[2].status, 0);
    });
}

// The only device is of type QD4, which the default listing leaves out, so nothing qualifies.
// --first then waits the full 1000 ms and exits 1.
TEST(RbfindEndToEnd, FirstWaitsTheWholeTimeWhenNothingQualifies) {
    inNewNetworkNamespace([] {
        const auto results =
            searchAgainstSimulator({"--serial", "QD4001", "--type", "QD4", "--quiet"},
                                   {{"--first", "--timeout", "1000", "-v"}});
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].status, 1);
        EXPECT_EQ(results[0].out, "");
        // The answer came, and the search still ran to its end instead of stopping early.
        EXPECT_THAT(results[0].err, ContainsRegex(" [1-9][0-9]* answers stored, 0 dropped\n"));
        EXPECT_THAT(results[0].err, Not(HasSubstr("stopped early")));
    });
}

TEST(RbfindEndToEnd, FirstFindsAnInstrumentThatBootsLater) {
    inNewNetworkNamespace([] {
        // rbfind starts before any simulator, so its first search must come back empty.
        RbfindProcess first({"--first", "--timeout", "600000", "-v"});
        // The first search has ended without an answer when its summary is written.
        ASSERT_TRUE(first.waitForError("[debug] Search ", 30s)) << first.finish(1s).err;
        SimulatorProcess simulator;
        simulator.start({"--serial", "RB0042", "--quiet"});
        const RbfindResult result = first.finish(30s);
        simulator.stop();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "RBLK - RB0042 - 127.0.0.1\n");
    });
}

// Text and JSON runs both end with status 3 and the same message. JSON still writes the empty
// document with a null requestId.
TEST(RbfindEndToEnd, WithoutAnyRequestSentTheSearchFails) {
    // The loopback link stays down: no local address to search from.
    inNewNetworkNamespace(
        [] {
            const std::string message =
                "rbfind: search failed: no discovery request could be sent\n";
            const RbfindResult text = runRbfind({});
            EXPECT_EQ(text.status, 3);
            EXPECT_EQ(text.out, "");
            EXPECT_EQ(text.err, message);
            const RbfindResult json = runRbfind({"--json"});
            EXPECT_EQ(json.status, 3);
            EXPECT_EQ(json.out, "{\"requestId\":null,\"servers\":[],\"devices\":[]}\n");
            EXPECT_EQ(json.err, message);
        },
        {.loopbackUp = false});
}

TEST(RbfindEndToEnd, WatchStopsARunningSearchOnSigterm) {
    inNewNetworkNamespace([] {
        SimulatorProcess simulator;
        simulator.start({"--serial", "RB0042"});
        // With a ten-minute timeout, the first search cannot end before the signal arrives.
        RbfindProcess watch({"--watch", "--timeout", "600000"});
        // The search is running once its request has reached the simulator.
        ASSERT_TRUE(simulator.waitForOutput("request", 30s)) << simulator.output();
        // The signal is sent only after the simulator has logged the request, so it lands inside a
        // running search. The test expects status 0 and empty stdout.
        watch.signal(SIGTERM);
        const RbfindResult result = watch.finish(30s);
        simulator.stop();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
    });
}

// rbfind --watch with `args` while RB0042 comes and then goes: all it printed once it
// has told both (`added`, then `removed`) and a SIGINT has ended it. For namespace bodies.
RbfindResult watchAnInstrumentComeAndGo(const std::vector<std::string>& args,
                                        const std::string& added, const std::string& removed) {
    // The watch starts before the simulator, so RB0042 appears as an addition to an empty list.
    RbfindProcess watch(args);
    SimulatorProcess simulator;
    simulator.start({"--serial", "RB0042", "--quiet"});
    // EXPECT rather than ASSERT, so the simulator is still stopped and the watch still signalled
    // and finished when a wait times out.
    EXPECT_TRUE(watch.waitForOutput(added, 10s));
    simulator.stop();
    EXPECT_TRUE(watch.waitForOutput(removed, 15s));
    watch.signal(SIGINT);
    return watch.finish(5s);
}

TEST(RbfindEndToEnd, WatchPrintsAddedAndRemovedLinesUntilInterrupted) {
    inNewNetworkNamespace([] {
        const RbfindResult result =
            watchAnInstrumentComeAndGo({"--watch", "1", "--timeout", "300"},
                                       "device RB0042 added\n", "device to be removed: RB0042\n");
        EXPECT_EQ(result.status, 0) << result.err;
        // regex_match needs the whole output to be exactly these two lines, each starting with a
        // local date and time.
        const std::regex expected("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d device RB0042 added\n"
                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d device to be "
                                  "removed: RB0042\n");
        EXPECT_TRUE(std::regex_match(result.out, expected)) << result.out;
    });
}

// Each line one JSON object, parsed by a reader of our own; the device as --json lists it.
TEST(RbfindEndToEnd, WatchJsonPrintsOneEventPerLineUntilInterrupted) {
    inNewNetworkNamespace([] {
        const RbfindResult result = watchAnInstrumentComeAndGo(
            {"--watch", "1", "--json", "--misses", "2", "--timeout", "300"}, "\"event\":\"added\"",
            "\"event\":\"removed\"");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::vector<Json> lines;
        std::istringstream text(result.out);
        // Each line is parsed on its own, so every event must be a complete JSON object on a
        // single line.
        for (std::string line; std::getline(text, line);) {
            lines.push_back(parsed(line));
        }
        ASSERT_EQ(lines.size(), 2U) << result.out;
        // The time must be to the second with a numeric UTC offset, and no fractional seconds or
        // "Z".
        const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
        for (const Json& line : lines) {
            EXPECT_TRUE(std::regex_match(line["time"].get<std::string>(), isoTime)) << line;
            EXPECT_EQ(line["device"]["serial"], "RB0042");
            EXPECT_EQ(line["device"]["address"], "127.0.0.1");
            // The event's device matches what --json lists: the sender's address and the family.
            EXPECT_EQ(line["device"]["family"], 4);
        }
        EXPECT_EQ(lines[0]["event"], "added");
        EXPECT_EQ(lines[1]["event"], "removed");
    });
}

// With loopback down, the watch does not exit. It reports the failed search as a "searchFailed"
// event line, and only that first line is checked. SIGTERM still ends it with status 0.
TEST(RbfindEndToEnd, WatchJsonTellsOfASearchThatSentNothing) {
    inNewNetworkNamespace(
        [] {
            RbfindProcess watch({"--watch", "1", "--json", "--timeout", "100"});
            EXPECT_TRUE(watch.waitForOutput("\n", 10s));
            watch.signal(SIGTERM);
            const RbfindResult result = watch.finish(5s);
            EXPECT_EQ(result.status, 0) << result.err;
            const Json first = parsed(result.out.substr(0, result.out.find('\n')));
            EXPECT_EQ(first["event"], "searchFailed");
            EXPECT_EQ(first["reason"], "no discovery request could be sent");
            EXPECT_TRUE(first.contains("time"));
        },
        {.loopbackUp = false});
}

} // namespace
} // namespace velmor::testing
