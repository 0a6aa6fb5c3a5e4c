// The reachability rules as one table: this computer's subnets and the addresses answers
// came from in, the findings out.
#include "finder/reachability.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmor {
namespace {

// Fields go in order: address, prefix length, adapter name and whether it is loopback.
LocalSubnet subnet(std::string address, std::uint32_t prefix, std::string adapter,
                   bool loopback = false) {
    return {std::move(address), prefix, std::move(adapter), loopback};
}

struct ReachCase {
    const char* name;
    std::vector<LocalSubnet> subnets;
    std::vector<std::string> instruments;
    bool nothingListed;
    std::vector<std::string> findings; // "kind subject"
};

const LocalSubnet lo = subnet("127.0.0.1", 8, "lo", true);
const LocalSubnet lan = subnet("192.168.1.20", 24, "eth0");

// A link-local instrument with no link-local adapter is reported as linkLocal rather than
// unreachable. An adapter holding only a link-local address is reported as onlyLinkLocal, but not
// when it also has another address. Virtual adapters are named, in subnet order, only when nothing
// was listed, and eth0 is never among them.
TEST(Reachability, FindsWhatKeepsAnInstrumentOutOfReach) {
    const std::vector<ReachCase> cases{
        {"InTheSubnet", {lo, lan}, {"192.168.1.7", "127.0.0.1"}, false, {}},
        {"OutsideEverySubnetOnce",
         {lo, lan},
         {"10.0.0.7", "10.0.0.7", "192.168.2.7"},
         false,
         {"unreachable 10.0.0.7", "unreachable 192.168.2.7"}},
        {"PrefixDecides",
         {subnet("10.1.2.3", 16, "eth0")},
         {"10.1.200.9", "10.2.0.1"},
         false,
         {"unreachable 10.2.0.1"}},
        {"LoopbackSubnetReachesNothingElse",
         {lo},
         {"127.0.0.5", "10.0.0.1"},
         false,
         {"unreachable 10.0.0.1"}},
        {"InstrumentLinkLocalAdapterNot",
         {lo, lan},
         {"169.254.10.9"},
         false,
         {"linkLocal 169.254.10.9"}},
        {"BothLinkLocalOnADirectCable",
         {lan, subnet("169.254.3.4", 16, "eth1")},
         {"169.254.10.9"},
         false,
         {"onlyLinkLocal eth1"}},
        {"AdapterLinkLocalInstrumentNot",
         {subnet("169.254.3.4", 16, "eth1")},
         {"192.168.1.7"},
         false,
         {"unreachable 192.168.1.7", "onlyLinkLocal eth1"}},
        {"AnAdapterWithAnotherAddressHasDhcp",
         {subnet("169.254.3.4", 16, "eth0"), subnet("192.168.1.20", 24, "eth0")},
         {},
         true,
         {}},
        {"VirtualAdaptersNamedOnlyWhenNothingListed",
         {lan, subnet("10.8.0.2", 24, "tun0"), subnet("172.17.0.1", 16, "docker0"),
          subnet("10.9.0.1", 24, "Corporate VPN")},
         {},
         true,
         {"virtualAdapter tun0", "virtualAdapter docker0", "virtualAdapter Corporate VPN"}},
        {"VirtualAdaptersNotNamedWhenSomethingListed",
         {lan, subnet("10.8.0.2", 24, "tun0")},
         {"192.168.1.7"},
         false,
         {}},
        {"NotAnAddress", {lan}, {"", "host.example", "1.2.3", "1.2.3.256"}, false, {}},
        {"NoSubnetsAtAll", {}, {"10.0.0.1"}, false, {"unreachable 10.0.0.1"}},
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> found;
        for (const ReachabilityFinding& finding :
             findReachability(c.subnets, c.instruments, c.nothingListed)) {
            // Only kind and subject are compared here; the wording is checked separately, and here
            // it only has to be present.
            found.push_back(std::string(kindName(finding.kind)) + " " + finding.subject);
            EXPECT_FALSE(finding.text.empty());
        }
        EXPECT_EQ(found, c.findings);
    }
}

// The text lists each non-loopback subnet with its prefix and adapter. lo is left out.
TEST(Reachability, TheTextNamesTheSubnetsAndWhatToDo) {
    const std::vector<ReachabilityFinding> findings =
        findReachability({lo, lan}, {"10.0.0.7"}, false);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].text,
              "10.0.0.7 answered but is in none of this computer's subnets (192.168.1.20/24 "
              "(eth0)): its web page cannot be opened without a route to it. Give the "
              "instrument an address in one of these subnets, or this computer one in the "
              "instrument's");
}

namespace firewall {

// Rule applications are matched against this path ignoring letter case.
const std::string program = "C:\\Program Files\\RB Device Finder\\rb-device-finder.exe";

// A socket that opened and sent. The destination port is where answers come from, and the local
// port is where they arrive.
SocketReport socket(std::string local, std::string destination, std::uint16_t port,
                    std::uint16_t localPort) {
    SocketReport report;
    report.localAddress = std::move(local);
    report.destination = std::move(destination);
    report.port = port;
    report.localPort = localPort;
    report.opened = true;
    report.sent = true;
    return report;
}

// A multicast search from one adapter, its answers arriving on 50000 and 50001, and the
// loopback sockets, which the firewall leaves alone.
const std::vector<SocketReport> multicast{socket("127.0.0.1", "127.0.0.1", 8017, 40000),
                                          socket("127.0.0.1", "127.0.0.1", 8018, 40001),
                                          socket("192.168.1.20", "239.253.1.1", 8017, 50000),
                                          socket("192.168.1.20", "239.253.1.1", 8018, 50001)};
// Sends to one host. Replies to these pass even when unicast answers to multicast are switched
// off.
const std::vector<SocketReport> unicast{socket("192.168.1.20", "10.20.0.17", 8017, 50000),
                                        socket("192.168.1.20", "10.20.0.17", 8018, 50001)};

// Arguments go in order: profile, enabled, block-all, and unicast answers to multicast off.
FirewallProfileState profile(FirewallProfile which, bool enabled = true, bool blockAll = false,
                             bool unicastOff = false) {
    return {which, enabled, blockAll, unicastOff};
}
const FirewallProfileState publicOn = profile(FirewallProfile::publicNetwork);
const FirewallProfileState publicUnicastOff =
    profile(FirewallProfile::publicNetwork, true, false, true);

// Ports are text lists, and "*" takes every port. As the cases use them, mask 4 takes in the
// Public profile and mask 2 does not.
FirewallRule rule(std::string name, bool allows, std::string application,
                  std::string localPorts = "*", int protocol = udpProtocol,
                  std::uint32_t profiles = 0x7FFFFFFF, std::string remotePorts = "*") {
    return {std::move(name),
            allows,
            profiles,
            protocol,
            std::move(localPorts),
            std::move(remotePorts),
            std::move(application)};
}

// An empty first string means the state was read without error.
FirewallState state(std::vector<FirewallProfileState> active,
                    std::vector<FirewallRule> rules = {}) {
    return {"", program, std::move(active), std::move(rules)};
}

struct FirewallCase {
    const char* name;
    FirewallState firewall;
    std::vector<SocketReport> sockets;
    std::vector<std::string> findings; // "kind subject"
};

// A profile that is off gives firewallOff whatever else it has set, and block-all beats any allow
// rule. An allow rule lifts unicastOff only when it names this program or none, covers the
// profile, and is for UDP (17) or any protocol. It must also take every answer: local ports 50000
// and 50001 and remote ports 8017 and 8018. Spaces around ranges are ignored, keywords take no
// port, and a local port of 0 is taken only by "*".
TEST(FirewallFindings, TellWhatKeepsTheAnswersOutPerActiveProfile) {
    // The rule names the program as the system spells it, in another letter case.
    const FirewallRule allowProgram =
        rule("RB Device Finder", true, "c:\\program files\\rb device finder\\RB-DEVICE-FINDER.EXE");
    // One non-loopback socket is enough for a block rule to apply, and it beats an allow rule. A
    // block rule that reaches only loopback ports 40000 and 40001 blocks nothing. A read error or
    // no active profile gives firewallUnreadable. Each active profile gets its own finding, in the
    // order given.
    const std::vector<FirewallCase> cases{
        {"Unreadable",
         {"get_CurrentProfileTypes failed (0x80004001)", program, {}, {}},
         multicast,
         {"firewallUnreadable Windows Firewall"}},
        {"NoActiveProfile", state({}), multicast, {"firewallUnreadable Windows Firewall"}},
        {"Off",
         state({profile(FirewallProfile::publicNetwork, false, true, true)}),
         multicast,
         {"firewallOff Public"}},
        {"OnLetsMulticastAnswersInForAWhile",
         state({publicOn}),
         multicast,
         {"firewallLetsIn Public"}},
        {"UnicastAnswersToMulticastOff",
         state({publicUnicastOff}),
         multicast,
         {"firewallUnicastOff Public"}},
        {"ARuleForTheProgramLetsThemIn",
         state({publicUnicastOff}, {allowProgram}),
         multicast,
         {"firewallLetsIn Public"}},
        {"ARuleForAnotherProgram",
         state({publicUnicastOff}, {rule("Other", true, "C:\\other.exe")}),
         multicast,
         {"firewallUnicastOff Public"}},
        {"ARuleOfAnotherProfile",
         state({publicUnicastOff}, {rule("Home", true, "", "*", udpProtocol, 2)}),
         multicast,
         {"firewallUnicastOff Public"}},
        {"ATcpRule",
         state({publicUnicastOff}, {rule("Tcp", true, "", "*", 6)}),
         multicast,
         {"firewallUnicastOff Public"}},
        {"AnyProtocolAndTheAnswersPortRange",
         state({publicUnicastOff}, {rule("Dynamic", true, "", " 1-1023, 49152-65535 ", 256)}),
         multicast,
         {"firewallLetsIn Public"}},
        {"APortRuleMustTakeEveryAnswer",
         state({publicUnicastOff}, {rule("One port", true, "", "50000")}),
         multicast,
         {"firewallUnicastOff Public"}},
        {"RemotePortsCountToo",
         state({publicUnicastOff}, {rule("From 8017", true, "", "*", 17, 4, "8017")}),
         multicast,
         {"firewallUnicastOff Public"}},
        {"KeywordsTakeNoPort",
         state({publicUnicastOff}, {rule("Rpc", true, "", "RPC,RPC-EPMap")}),
         multicast,
         {"firewallUnicastOff Public"}},
        {"AnUnknownPortIsTakenOnlyByAll",
         state({publicUnicastOff}, {rule("Range", true, "", "1-65535")}),
         {socket("192.168.1.20", "239.253.1.1", 8017, 0)},
         {"firewallUnicastOff Public"}},
        {"BlockAllWinsOverAnyRule",
         state({profile(FirewallProfile::publicNetwork, true, true)}, {allowProgram}),
         multicast,
         {"firewallBlocksAll Public"}},
        {"ABlockRuleWinsOverAnAllowRule",
         state({publicOn}, {allowProgram, rule("Blocker", false, program)}),
         multicast,
         {"firewallRuleBlocks Public"}},
        {"ABlockRuleOnOnePortBlocks",
         state({publicOn}, {rule("No 8018", false, "", "*", 17, 4, "8018")}),
         multicast,
         {"firewallRuleBlocks Public"}},
        {"ABlockRuleOnLoopbackOnlyBlocksNothing",
         state({publicOn}, {rule("No 40000", false, "", "40000-40001")}),
         multicast,
         {"firewallLetsIn Public"}},
        {"RepliesToHostsAskedPassWithoutMulticast",
         state({publicUnicastOff}),
         unicast,
         {"firewallLetsIn Public"}},
        {"EveryActiveProfile",
         state({profile(FirewallProfile::domain), publicUnicastOff}),
         multicast,
         {"firewallLetsIn Domain", "firewallUnicastOff Public"}},
    };
    for (const FirewallCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> found;
        for (const ReachabilityFinding& finding : findFirewallFindings(c.firewall, c.sockets)) {
            found.push_back(std::string(kindName(finding.kind)) + " " + finding.subject);
            EXPECT_FALSE(finding.text.empty());
        }
        EXPECT_EQ(found, c.findings);
    }
}

// The program is named by its file name, and a read error is quoted in the text. For Public the
// advice adds switching the network to Private; for Private it offers only allowing the program.
TEST(FirewallFindings, EachSaysWhatToDoInOneLine) {
    const auto text = [](const FirewallState& firewall) {
        const std::vector<ReachabilityFinding> findings = findFirewallFindings(firewall, multicast);
        // Returning "several" for any count but one makes a wrong count show up as a text
        // mismatch.
        return findings.size() == 1 ? findings[0].text : std::string("several");
    };
    EXPECT_EQ(text(state({publicUnicastOff})),
              "Unicast answers to multicast are switched off for the Public profile: set this "
              "network to Private, or allow rb-device-finder.exe for UDP");
    EXPECT_EQ(text(state({profile(FirewallProfile::privateNetwork, true, false, true)})),
              "Unicast answers to multicast are switched off for the Private profile: allow "
              "rb-device-finder.exe for UDP");
    EXPECT_EQ(text({"get_CurrentProfileTypes failed (0x80004001)", program, {}, {}}),
              "The Windows Firewall's state could not be read (get_CurrentProfileTypes failed "
              "(0x80004001)): check in its settings that rb-device-finder.exe may receive UDP");
    EXPECT_EQ(text(state({publicOn}, {rule("Blocker", false, "")})),
              "The inbound rule \"Blocker\" of the Public profile blocks UDP answers to "
              "rb-device-finder.exe: disable it, or narrow it to leave this program out");
}

} // namespace firewall

} // namespace
} // namespace velmor
