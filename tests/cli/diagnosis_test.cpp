// rbfind --diagnose from a search's counters and records, without a network.
#include <iterator>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "cli/search_result_json.h"
#include "finder/diagnosis.h"
#include "support/records.h"

namespace velmor::cli {
namespace {

using testing::device;
using testing::server;

// Builds the report of a socket that opened and sent its request. A local address starting "127."
// targets loopback and any other targets the multicast group, always on port 8017, with counts
// zero unless given.
SocketReport sentFrom(const std::string& local, ReceptionCounts counts = {}) {
    SocketReport report;
    report.localAddress = local;
    report.destination = local.starts_with("127.") ? "127.0.0.1" : "239.253.1.1";
    report.port = 8017;
    report.opened = true;
    report.sent = true;
    report.counts = counts;
    return report;
}

// One parameterised case. Each expected line must appear whole, ending in a newline, while each
// absent text must appear nowhere.
struct DiagnosisCase {
    std::string name;
    std::vector<SocketReport> sockets;
    std::list<ServerInfo> servers;
    SelectionMode mode = SelectionMode::window;
    std::size_t listed = 0;
    bool unicast = false;
    std::vector<std::string> expected; // lines the report must hold
    std::vector<std::string> absent;   // texts it must not hold
};

// Lets gtest print a failing case by its name rather than as the struct's raw bytes.
void PrintTo(const DiagnosisCase& c, std::ostream* out) {
    *out << c.name;
}

class DiagnosisReport : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(DiagnosisReport, TellsWhatHappened) {
    const DiagnosisCase& c = GetParam();
    // The totals are summed from the socket reports, so diagnose sees statistics that agree with
    // its sockets. A report with no kernelDrops value counts as 0.
    SearchStatistics statistics;
    statistics.requestId = "host-1";
    statistics.socketReports = c.sockets;
    for (const SocketReport& report : c.sockets) {
        statistics.requestsSent += report.sent ? 1 : 0;
        statistics.receivedDatagrams += report.counts.received;
        statistics.acceptedAnswers += report.counts.accepted;
        statistics.kernelDrops += report.kernelDrops.value_or(0);
    }
    const std::string text =
        diagnosisText(diagnose(statistics, c.servers, c.mode, c.listed, c.unicast));
    for (const std::string& line : c.expected) {
        // Appending "\n" makes the expected text match only at a line's end, so it cannot pass as
        // the beginning of a longer line.
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << "missing: " << line << "\n" << text;
    }
    for (const std::string& part : c.absent) {
        EXPECT_EQ(text.find(part), std::string::npos) << "unexpected: " << part << "\n" << text;
    }
}

// A socket that failed to open on port 8018, so it has an open error and was never marked sent.
SocketReport notOpened() {
    SocketReport report;
    report.localAddress = "10.0.0.5";
    report.destination = "239.253.1.1";
    report.port = 8018;
    report.openError = "Cannot assign requested address";
    return report;
}

// Opened but not sent. It keeps port 8017, as the expected "request not sent" line shows.
SocketReport notSent() {
    SocketReport report = sentFrom("10.0.0.5");
    report.sent = false;
    report.sendError = "Network is unreachable";
    return report;
}

// Each skip reason gets a distinct count, so the expected line can show that every count lands
// under its own label. stored appears as "8 stored" and dropped as "5 over the storage bound".
SocketReport everySkip() {
    ReceptionCounts counts;
    counts.received = 17;
    counts.notJson = 1;
    counts.notAnAnswer = 2;
    counts.otherRequest = 3;
    counts.cut = 4;
    counts.accepted = 2;
    counts.otherVersion = 1;
    SocketReport report = sentFrom("10.0.0.5", counts);
    report.stored = 8;
    report.dropped = 5;
    return report;
}

// A socket that heard part of a burst: the system dropped what its buffer could not hold.
SocketReport dropping(std::uint64_t drops, std::size_t granted, std::size_t sockets = 1) {
    // Per the expected report line, this report has 320 datagrams received and 320 accepted as
    // answers.
    SocketReport report = sentFrom("10.0.0.5", ReceptionCounts{320, 0, 0, 0, 0, 320, 0});
    // The hint compares the granted size with the size asked for. At 212992 of 4194304 it names
    // net.core.rmem_max as the ceiling. When the full size is granted, it blames the burst
    // instead.
    report.receiveBufferAsked = 4194304;
    report.receiveBufferGranted = granted;
    report.kernelDrops = drops;
    report.receiveSockets = sockets;
    return report;
}

// Hints are matched as beginnings of lines, and these are also used as texts that must not appear.
const std::string loopbackHint = "Hint: only loopback is up";
const std::string silenceHint = "Hint: nothing came back at all: check that the firewall lets in "
                                "UDP from the instrument";
const std::string routerHint = "Hint: multicast does not cross routers";

// Some cases check what is left out. A failed open or send gives no loopback hint. Unicast silence
// gives neither the loopback nor the router hint. RB2 is listed because its server uid contains
// the serial. A duplicate server reports RB4 only once. Drops are reported even when 320 devices
// were listed. Listing every device leaves nothing "not listed" and gives no hint.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosisReport,
    ::testing::Values(
        DiagnosisCase{"NoSocketOpened",
                      {notOpened(), notSent()},
                      {},
                      SelectionMode::window,
                      0,
                      false,
                      {"  10.0.0.5 -> 239.253.1.1:8018: socket not opened (Cannot assign "
                       "requested address)",
                       "  10.0.0.5 -> 239.253.1.1:8017: request not sent (Network is "
                       "unreachable)",
                       "Hint: no request could be sent: see the socket lines for the errors"},
                      {loopbackHint}},
        DiagnosisCase{"EverySkipReason",
                      {everySkip()},
                      {},
                      SelectionMode::window,
                      0,
                      false,
                      {"  10.0.0.5 -> 239.253.1.1:8017: request sent; 17 datagrams received, "
                       "8 stored, 2 accepted as answers to this search; skipped: 1 not JSON, 2 "
                       "not an answer, 3 another request's id, 5 over the storage bound; 4 cut "
                       "to 4096 bytes; 1 of another protocol version (used all the same)",
                       "Hint: answers to this search came, but they described no server"},
                      {}},
        DiagnosisCase{"OnlyLoopbackAndSilence",
                      {sentFrom("127.0.0.1")},
                      {},
                      SelectionMode::window,
                      0,
                      false,
                      {"Servers found: 0; devices listed: 0"},
                      {}},
        DiagnosisCase{"UnicastSilence",
                      {sentFrom("10.0.0.5")},
                      {},
                      SelectionMode::window,
                      0,
                      true,
                      {},
                      {loopbackHint, routerHint}},
        DiagnosisCase{"AnswersOfOtherSearches",
                      {sentFrom("10.0.0.5", ReceptionCounts{3, 0, 0, 0, 3, 0, 0})},
                      {},
                      SelectionMode::window,
                      0,
                      false,
                      {"Hint: answers were sent to us but none matched this search: see the "
                       "skipped datagrams above"},
                      {silenceHint}},
        DiagnosisCase{
            "DevicesLeftOutByEachRule",
            {sentFrom("10.0.0.5", ReceptionCounts{2, 0, 0, 0, 0, 2, 0})},
            {server("", {device("RB1")}).type("gateway").address("10.1.2.3"),
             server("lab-RB2", {device("RB2"), device("S3").type("SIMDEV")}).address("10.1.2.3"),
             server("lab-x", {device("RB4")}).type("DataServer").address("10.1.2.3"),
             server("lab-x", {device("RB4")}).type("DataServer").address("10.1.2.3")},
            SelectionMode::window,
            0,
            false,
            {"Devices found but not listed:",
             "  RBLK - RB1 - 10.1.2.3: server type \"gateway\" is not \"dataserver\"",
             "  SIMDEV - S3 - 10.1.2.3: not an RB type",
             "  RBLK - RB4 - 10.1.2.3: server uid \"lab-x\" does not contain the serial",
             "Hint: servers answered, but the devices they reported were left out for "
             "the reasons above; --all lists them"},
            {"RB2 -", "RB4 - 10.1.2.3: server uid \"lab-x\" does not contain the "
                      "serial\n  RBLK - RB4"}},
        // Drops are told even when devices were listed: some that answered may be missing.
        DiagnosisCase{"DropsAtACappedBufferNameTheCeiling",
                      {dropping(680, 212992, 16)},
                      {},
                      SelectionMode::window,
                      320,
                      false,
                      {"  10.0.0.5 -> 239.253.1.1:8017: request sent; 320 datagrams received, 0 "
                       "stored, 320 accepted as answers to this search; 680 dropped by the "
                       "system, its receive buffer full; receive buffer 212992 bytes of 4194304 "
                       "asked, 16 sockets sharing the port",
                       "Hint: 680 answers arrived but were dropped by the system because a "
                       "socket's receive buffer was full; devices that did answer may be "
                       "missing: the buffer is capped at 212992 bytes by net.core.rmem_max; as "
                       "root, 'sysctl -w net.core.rmem_max=4194304' (kept in a file under "
                       "/etc/sysctl.d/) grants the 4194304 bytes the finder asks for"},
                      {silenceHint}},
        DiagnosisCase{"DropsAtAFullBufferNameNoCeiling",
                      {dropping(12, 4194304)},
                      {},
                      SelectionMode::window,
                      320,
                      false,
                      {"Hint: 12 answers arrived but were dropped by the system because a "
                       "socket's receive buffer was full; devices that did answer may be "
                       "missing: more answered at once than a receive buffer holds"},
                      {"rmem_max", "bytes of 4194304 asked"}},
        DiagnosisCase{"NoDropsNoLossHint",
                      {dropping(0, 4194304)},
                      {},
                      SelectionMode::window,
                      320,
                      false,
                      {},
                      {"dropped", "Hint:"}},
        DiagnosisCase{"AllLeavesNothingOutAndListedNeedsNoHint",
                      {sentFrom("127.0.0.1", ReceptionCounts{1, 0, 0, 0, 0, 1, 0})},
                      {server("", {device("RB1")}).type("gateway")},
                      SelectionMode::all,
                      1,
                      false,
                      {"Servers found: 1; devices listed: 1"},
                      {"not listed", "Hint:"}}));

// Loopback-only silence yields exactly three hints, in this order. The hints are stored without
// "Hint: ", so the test adds it before comparing.
TEST(DiagnosisReport, SilenceOnLoopbackGivesEveryHintInOrder) {
    SearchStatistics statistics;
    statistics.requestsSent = 1;
    statistics.socketReports = {sentFrom("127.0.0.1")};
    const Diagnosis d = diagnose(statistics, {}, SelectionMode::window, 0, false);
    ASSERT_EQ(d.hints.size(), 3U);
    EXPECT_TRUE(("Hint: " + d.hints[0]).starts_with(loopbackHint));
    EXPECT_TRUE(("Hint: " + d.hints[1]).starts_with(silenceHint));
    EXPECT_TRUE(("Hint: " + d.hints[2]).starts_with(routerHint));
}

TEST(DiagnosisReport, IsTheLastMemberOfTheJsonDocument) {
    SearchStatistics statistics;
    statistics.requestsSent = 1;
    statistics.receivedDatagrams = 17;
    statistics.acceptedAnswers = 2;
    statistics.socketReports = {everySkip()};
    // The serial holds a control byte. The JSON must still parse, and reading it back must give
    // the same byte.
    const std::list<ServerInfo> servers{server("", {device("S3\x1b").type("SIMDEV")})};
    const Diagnosis d = diagnose(statistics, servers, SelectionMode::window, 0, false);
    const std::string json = searchResultJson("host-1", servers, {}, &d);
    boost::property_tree::ptree tree;
    std::istringstream in(json);
    ASSERT_NO_THROW(boost::property_tree::read_json(in, tree)) << json;
    const auto& diagnosis = tree.get_child("diagnosis");
    // Boost stores JSON array elements under empty keys, so "sockets..cut" reads the first
    // socket's cut count.
    EXPECT_EQ(diagnosis.get<std::string>("sockets..cut"), "4");
    EXPECT_EQ(diagnosis.get<std::string>("sockets..skipped.overStorageBound"), "5");
    EXPECT_EQ(diagnosis.get<std::string>("notListed..reason"), "notRbType");
    EXPECT_EQ(diagnosis.get<std::string>("notListed..serial"), "S3\x1b");
    EXPECT_EQ(diagnosis.get_child("hints").size(), 1U);
    // The diagnosis member must come after the devices array, which makes it the last member.
    EXPECT_GT(json.find("\"diagnosis\":{"), json.find("\"devices\":[]")) << json;
}

TEST(DiagnosisReport, CountsEachSweepAndPointsAtRoutesWhenNothingCameBack) {
    SearchStatistics statistics;
    statistics.requestsSent = 2;
    SocketReport sweeping = sentFrom("10.0.0.5");
    sweeping.destination = "10.20.0.1-10.20.0.128";
    statistics.socketReports = {sweeping};
    // Each sweep lists the subnet, its address count, addresses asked, failed sends, the send
    // error, and answers, in that order, as the JSON checks below confirm.
    statistics.sweeps = {{"10.20.0.0/24", 254, 254, 0, "", 1},
                         {"10.30.0.0/22", 1022, 700, 0, "", 0},
                         {"10.40.0.0/30", 2, 1, 1, "Permission\x1b denied", 0},
                         {"10.50.0.0/24", 254, 0, 0, "", 0}};
    // The search is unicast, so the router hint must not appear. The routes hint replaces it.
    const Diagnosis d = diagnose(statistics, {}, SelectionMode::window, 0, true);
    const std::string text = diagnosisText(d);
    // The text shows the control byte of the send error escaped as "\x1b", while the JSON below
    // keeps the raw byte.
    for (const char* line :
         {"  10.0.0.5 -> 10.20.0.1-10.20.0.128:8017: request sent; 0 datagrams received, 0 "
          "stored, 0 accepted as answers to this search",
          "Subnets swept (one request per address and port):",
          "  10.20.0.0/24: 254 of 254 addresses asked, 1 answered",
          "  10.30.0.0/22: 700 of 1022 addresses asked, 0 answered; the search ended before "
          "the others were asked",
          "  10.40.0.0/30: 1 of 2 addresses asked, 0 answered; 1 sends failed "
          "(Permission\\x1b denied)",
          "  10.50.0.0/24: 0 of 254 addresses asked, 0 answered; no socket could send",
          "Hint: a sweep reaches only what unicast reaches: check that this computer has a "
          "route to the subnet and that no firewall on the way drops UDP to ports 8017 and "
          "8018"}) {
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos)
            << "missing: " << line << "\n"
            << text;
    }
    // This is the check that a unicast sweep gets no router hint.
    EXPECT_EQ(text.find(routerHint), std::string::npos) << text;

    boost::property_tree::ptree tree;
    std::istringstream in(searchResultJson("host-1", {}, {}, &d));
    ASSERT_NO_THROW(boost::property_tree::read_json(in, tree));
    const auto& sweeps = tree.get_child("diagnosis.sweeps");
    ASSERT_EQ(sweeps.size(), 4U);
    const auto& third = std::next(sweeps.begin(), 2)->second;
    EXPECT_EQ(third.get<std::string>("subnet"), "10.40.0.0/30");
    EXPECT_EQ(third.get<int>("addresses"), 2);
    EXPECT_EQ(third.get<int>("asked"), 1);
    EXPECT_EQ(third.get<int>("answered"), 0);
    EXPECT_EQ(third.get<int>("failedSends"), 1);
    EXPECT_EQ(third.get<std::string>("sendError"), "Permission\x1b denied");
}

// The firewall is read, and told in the text and the JSON, only when it may explain the
// search: nothing listed, or a device of an earlier search missing.
TEST(DiagnosisReport, TellsTheFirewallWhenItMayExplainTheSearch) {
    SearchStatistics statistics;
    statistics.requestsSent = 1;
    statistics.socketReports = {sentFrom("192.168.1.20")};
    int reads = 0;
    // The reader counts its calls, so the test can prove the firewall is read only when its state
    // may explain the search.
    const auto unreadable = [&reads]() -> std::optional<FirewallState> {
        ++reads;
        FirewallState firewall;
        firewall.unreadable = "get_CurrentProfileTypes failed (0x80004001)";
        firewall.program = "C:\\rbfind.exe";
        return firewall;
    };
    const auto findingsOf = [&](std::size_t listed, bool missing) {
        Diagnosis d = diagnose(statistics, {}, SelectionMode::window, listed, false);
        addFirewallFindings(d, missing, unreadable);
        return d;
    };
    // With one device listed and none missing, no reachability finding is added. The count of 0
    // shows the reader was never called.
    EXPECT_TRUE(findingsOf(1, false).reachability.empty());
    EXPECT_EQ(reads, 0);
    // Nothing listed, and a device missing from an earlier search, each read the firewall once.
    // That gives the total of 2 checked below.
    for (const auto& [listed, missing] : {std::pair<std::size_t, bool>{0, false}, {1, true}}) {
        const Diagnosis d = findingsOf(listed, missing);
        ASSERT_EQ(d.reachability.size(), 1U);
        // The text names the program by its file name alone, taken from the full path the reader
        // returned.
        EXPECT_NE(diagnosisText(d).find("Reachability:\n  The Windows Firewall's state could "
                                        "not be read (get_CurrentProfileTypes failed "
                                        "(0x80004001)): check in its settings that rbfind.exe "
                                        "may receive UDP\n"),
                  std::string::npos)
            << diagnosisText(d);
        const std::string json = searchResultJson("host-1", {}, {}, &d);
        EXPECT_NE(json.find("{\"kind\":\"firewallUnreadable\",\"subject\":\"Windows Firewall\""),
                  std::string::npos)
            << json;
    }
    EXPECT_EQ(reads, 2);
    // Where there is no firewall to read, as on Linux, nothing is told.
    Diagnosis none = diagnose(statistics, {}, SelectionMode::window, 0, false);
    // An empty optional means there is no firewall state, so no finding is added even though a
    // device is missing.
    addFirewallFindings(none, true, [] { return std::optional<FirewallState>(); });
    EXPECT_TRUE(none.reachability.empty());
}

} // namespace
} // namespace velmor::cli
