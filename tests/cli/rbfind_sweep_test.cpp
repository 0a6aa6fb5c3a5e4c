// rbfind's subnet sweep in a routed lab of network namespaces made for the test: the
// finder here, a router, and an instrument behind the router that multicast cannot reach.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json_document.h"
#include "rbfind_process.h"
#include "support/netns.h"
#include "support/simulator_process.h"

namespace velmor::testing {
namespace {

using ::testing::HasSubstr;

// The finder is here at 10.77.0.1/24. The router (10.77.0.2 on our side, 10.79.0.1 on
// the other) is an instrument of our subnet as well, RB0001, heard by multicast. Behind
// it, the instrument RB0002 at 10.78.0.2/24 also takes every address of 10.80.0.0/22 as
// its own, so that a /22 sweep reaches it whole, and tells when each request arrived. The
// router forwards unicast between the two and, as routers do, no multicast. For
// namespace bodies.
class RoutedLab {
public:
    RoutedLab() {
        router.startInPeerNamespace({"--serial", "RB0001", "--quiet"});
        PeerNamespaceConfig behind;
        behind.localLink = "rbw0";
        behind.localAddress = "10.79.0.1/24";
        behind.peerLink = "rbw1";
        behind.peerAddress = "10.78.0.2/24";
        behind.peerSetup = "ip route add default via 10.79.0.1 dev rbw1 onlink && "
                           "ip route add local 10.80.0.0/22 dev lo";
        instrument.startInPeerNamespace({"--serial", "RB0002", "--arrival-times"}, behind);
        // The instrument's link goes over to the router.
        const std::string routerPid = std::to_string(router.pid());
        runCommand("ip link set rbw0 netns " + routerPid);
        runCommand("nsenter -t " + routerPid +
                   " -n sh -c 'ip addr add 10.79.0.1/24 dev rbw0 && ip link set rbw0 up && "
                   "ip route add 10.78.0.0/24 dev rbw0 && "
                   "ip route add 10.80.0.0/22 via 10.78.0.2 dev rbw0 && "
                   "echo 1 >/proc/sys/net/ipv4/ip_forward'");
        runCommand("ip route add 10.78.0.0/24 via 10.77.0.2 && "
                   "ip route add 10.80.0.0/22 via 10.77.0.2");
    }

    // The arrival times of the requests the instrument heard, in seconds, in order.
    std::vector<double> stopInstrument() {
        const std::string output = instrument.stop();
        std::vector<double> times;
        const std::regex arrived("request from [^\n]* arrived ([0-9]+\\.[0-9]+):");
        for (auto match = std::sregex_iterator(output.begin(), output.end(), arrived);
             match != std::sregex_iterator(); ++match) {
            times.push_back(std::stod((*match)[1]));
        }
        return times;
    }

    SimulatorProcess router;
    SimulatorProcess instrument;
};

TEST(RbfindSweep, FindsTheRoutedInstrumentThatMulticastMissesAndCountsTheSweep) {
    inNewNetworkNamespace([] {
        RoutedLab lab;
        const RbfindResult multicast = runRbfind({"--timeout", "1000"});
        const RbfindResult swept =
            runRbfind({"--timeout", "1500", "--host", "10.78.0.0/24", "--diagnose"});
        const RbfindResult sweptJson =
            runRbfind({"--timeout", "1500", "--host", "10.78.0.99/24", "--json", "--diagnose"});
        const RbfindResult tooLarge = runRbfind({"--host", "10.72.0.0/21"});
        const std::vector<double> requests = lab.stopInstrument();

        EXPECT_EQ(multicast.out, "RBLK - RB0001 - 10.77.0.2\n");
        EXPECT_EQ(multicast.status, 0) << multicast.err;
        // Multicast never crossed the router: the instrument heard the sweeps only.
        EXPECT_EQ(requests.size(), 4U);

        EXPECT_EQ(swept.status, 0) << swept.err;
        EXPECT_TRUE(swept.out.starts_with("RBLK - RB0002 - 10.78.0.2\n\n")) << swept.out;
        EXPECT_THAT(swept.out, HasSubstr("Diagnosis of search "));
        EXPECT_THAT(swept.out, HasSubstr(" (unicast):\n"));
        EXPECT_THAT(swept.out, HasSubstr("  10.77.0.1 -> 10.78.0.129-10.78.0.254:8018: request "
                                         "sent; 0 datagrams received"));
        EXPECT_THAT(swept.out, HasSubstr("Subnets swept (one request per address and port):\n"
                                         "  10.78.0.0/24: 254 of 254 addresses asked, 1 "
                                         "answered\n"));

        const Json json = parsed(sweptJson.out);
        EXPECT_EQ(json["devices"][0]["address"], "10.78.0.2");
        EXPECT_EQ(json["diagnosis"]["unicast"], true);
        EXPECT_EQ(json["diagnosis"]["sweeps"],
                  Json::parse(R"([{"subnet":"10.78.0.0/24","addresses":254,"asked":254,
                                   "answered":1,"failedSends":0,"sendError":""}])"));
        std::vector<std::string> destinations;
        for (const Json& socket : json["diagnosis"]["sockets"]) {
            EXPECT_EQ(socket["localAddress"], "10.77.0.1");
            destinations.push_back(socket["destination"].get<std::string>() + ":" +
                                   std::to_string(socket["port"].get<int>()));
        }
        EXPECT_EQ(destinations, (std::vector<std::string>{"10.78.0.1-10.78.0.128:8017",
                                                          "10.78.0.1-10.78.0.128:8018",
                                                          "10.78.0.129-10.78.0.254:8017",
                                                          "10.78.0.129-10.78.0.254:8018"}));

        EXPECT_EQ(tooLarge.status, 2);
        EXPECT_THAT(tooLarge.err, HasSubstr("rbfind: subnet '10.72.0.0/21' is too large to "
                                            "sweep: at most a /22 (1022 addresses) is asked"));
    });
}

// The pace is seen where it matters, at the instrument: the kernel's arrival times of a
// /22's requests spread over the schedule's 300 ms and more, not one burst.
TEST(RbfindSweep, ASlash22ArrivesPacedAtTheInstrument) {
    inNewNetworkNamespace([] {
        RoutedLab lab;
        const RbfindResult swept = runRbfind({"--timeout", "1500", "--host", "10.80.0.0/22"});
        const std::vector<double> requests = lab.stopInstrument();
        EXPECT_EQ(swept.out, "RBLK - RB0002 - 10.78.0.2\n");
        ASSERT_EQ(requests.size(), 2U * 1022U); // every host address on both ports
        const auto [first, last] = std::minmax_element(requests.begin(), requests.end());
        EXPECT_GE(*last - *first, 0.25)
            << "all requests arrived within " << (*last - *first) * 1000 << " ms";
    });
}

} // namespace
} // namespace velmor::testing
