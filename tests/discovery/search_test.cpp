// Whole searches in network namespaces of their own, answered by the simulator on
// loopback or, over a veth pair, in a second namespace.
#if defined(__linux__)

#include "discovery/datagram_read.h"
#include "discovery/multicast_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/host_name.h"
#include "protocol/discovery_message.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/simulator_process.h"
#include "support/temp_file.h"

namespace velmor {
namespace {

using testing::inNewNetworkNamespace;
using testing::runCommand;

// Two simulators on loopback, one per destination port, whose server uids name the port;
// `id` makes them answer with that id instead of the request's.
struct PerPortSimulators {
    testing::SimulatorProcess at8017;
    testing::SimulatorProcess at8018;

    explicit PerPortSimulators(const std::string& id = "") {
        for (auto [simulator, port] : {std::pair{&at8017, "8017"}, std::pair{&at8018, "8018"}}) {
            std::vector<std::string> arguments{"--port", port, "--uid", std::string("p") + port,
                                               "--quiet"};
            if (!id.empty()) {
                arguments.insert(arguments.end(), {"--id", id});
            }
            simulator->start(arguments);
        }
    }
};

// A UDP socket on 0.0.0.0 at `port`, without address reuse.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port) : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot hold port " + std::to_string(port));
        }
    }
    ~PortHolder() { ::close(fd); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

private:
    int fd;
};

// "uid@address,..." of every server found, in list order.
std::string describe(const MulticastDiscovery& search) {
    std::string text;
    for (const ServerInfo& server : search.servers()) {
        text += server.uid + "@";
        for (const std::string& address : server.addresses) {
            text += address + ",";
        }
        text += " ";
    }
    return text.empty() ? "none" : text;
}

TEST(Search, RequestIdIsHostNameAndAVersion4Uuid) {
    MulticastDiscovery search(15, &discoveryPorts, 1);
    const std::string first = search.makeRequestId();
    const std::string prefix = hostName() + "-";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    EXPECT_TRUE(std::regex_match(
        first.substr(prefix.size()),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    EXPECT_NE(search.makeRequestId(), first);
}

TEST(Search, WithoutLocalAddressReturnsAtOnceWithNothing) {
    inNewNetworkNamespace(
        [] {
            testing::LogCapture log;
            MulticastDiscovery search(15, &discoveryPorts, 1);
            search.run(RequestFlag::servers, 600000); // returns at once, or the guard ends it
            EXPECT_EQ(describe(search), "none");
            ASSERT_FALSE(log.lines().empty());
            EXPECT_EQ(log.lines()[0], "[debug] No local adresses to discover on");
        },
        {.loopbackUp = false});
}

TEST(Search, LoopbackFindsBothPortsWith8018FirstAfterTheWholeTimeout) {
    inNewNetworkNamespace([] {
        PerPortSimulators simulators;
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.run();
        EXPECT_EQ(describe(search), "p8018@127.0.0.1, p8017@127.0.0.1, ");
        EXPECT_TRUE(search.statistics().deadlineReached);
    });
}

TEST(Search, AnswersWithAnEarlierSearchsIdAreIgnored) {
    inNewNetworkNamespace([] {
        MulticastDiscovery search(15, &discoveryPorts, 1);
        {
            PerPortSimulators simulators;
            search.run(RequestFlag::servers, 500);
            EXPECT_EQ(describe(search), "p8018@127.0.0.1, p8017@127.0.0.1, ");
        }
        // Servers that answer the next search with the first search's id.
        PerPortSimulators replaying(search.statistics().requestId);
        search.run(RequestFlag::servers, 500); // replaces the first search's lists
        EXPECT_EQ(describe(search), "none");
    });
}

TEST(Search, EverySocketFailingStillWaitsTheFullTime) {
    inNewNetworkNamespace([] {
        testing::LogCapture log;
        // Two ephemeral ports in this namespace, both taken by sockets that share
        // nothing: a discovery socket binding port 0 finds no port left.
        runCommand("sysctl -qw net.ipv4.ip_local_port_range='40000 40001'");
        const PortHolder first(40000);
        const PortHolder second(40001);
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.run();
        EXPECT_EQ(describe(search), "none");
        EXPECT_TRUE(search.statistics().deadlineReached);
        const std::string failed = "[error] Failed to bind socket for discovery on interface "
                                   "127.0.0.1:0: bind: Address already in use";
        const std::string notConnected = "[debug] Discovery interface 127.0.0.1 not connected";
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{failed, notConnected, failed, notConnected}));
    });
}

TEST(Search, EitherModeStopsAtTheFirstWantedAnswerWhileAnswersKeepComing) {
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast" : "not fast");
        inNewNetworkNamespace([fast] {
            // Answers every 2 ms for about 40 s to each request.
            testing::SimulatorProcess stream;
            stream.start({"--uid", "stream", "--repeat", "20000", "--pace", "2000", "--quiet"});
            MulticastDiscovery search(15, &discoveryPorts, 1);
            search.setTuning({.fast = fast,
                              .stopWhen =
                                  [](const std::list<ServerInfo>& answer) {
                                      return answer.front().uid == "stream";
                                  },
                              .localAddresses = {},
                              .unicastHosts = {},
                              .stop = {}});
            // Ten minutes: only the early stop ends the search before the guard does.
            search.run(RequestFlag::servers, 600000);
            EXPECT_NE(describe(search).find("stream@127.0.0.1,"), std::string::npos)
                << describe(search);
            EXPECT_TRUE(search.statistics().stoppedEarly);
        });
    }
}

TEST(Search, ASearchAfterOneThatRaisedIsWhole) {
    inNewNetworkNamespace([] {
        PerPortSimulators simulators;
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.setTuning({.fast = true,
                          .stopWhen = [](const std::list<ServerInfo>&) -> bool {
                              throw std::runtime_error("caller gave up");
                          },
                          .localAddresses = {},
                          .unicastHosts = {},
                          .stop = {}});
        EXPECT_THAT([&search] { search.run(RequestFlag::servers, 2000); },
                    ::testing::ThrowsMessage<std::runtime_error>("caller gave up"));
        // Nothing of the first search may run in the second: neither its deadline nor
        // its sockets, whose observer and request are gone.
        search.setTuning({});
        search.run();
        EXPECT_EQ(describe(search), "p8018@127.0.0.1, p8017@127.0.0.1, ");
        EXPECT_TRUE(search.statistics().deadlineReached);
    });
}

TEST(Search, TimeoutOfAtMostTheSettlingTimeStillTakesTheAnswersOfTheSettlingTime) {
    inNewNetworkNamespace([] {
        PerPortSimulators simulators;
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.run(RequestFlag::servers, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(describe(search), "p8018@127.0.0.1, p8017@127.0.0.1, ");
        EXPECT_TRUE(search.statistics().deadlineReached);
    });
}

TEST(Search, FindsAServerInAnotherNamespaceByMulticast) {
    inNewNetworkNamespace([] {
        testing::SimulatorProcess simulator;
        simulator.startInPeerNamespace({"--serial", "RB4242", "--uid", "ds-RB4242", "--quiet"});
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.run();
        simulator.stop();
        // Both requests leave from 10.77.0.1, to the group at 8017 and 8018; the answers
        // come from the simulator's address, which becomes each server's only address.
        EXPECT_EQ(describe(search), "ds-RB4242@10.77.0.2, ds-RB4242@10.77.0.2, ");
    });
}

TEST(Search, AStrayDatagramDoesNotHideTheAnswersBehindIt) {
    inNewNetworkNamespace([] {
        const testing::TempFile stray("hello, not an answer");
        testing::SimulatorProcess simulator;
        simulator.start({"--send-first", stray.path(), "--uid", "ds-RB0001", "--quiet"});
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.run();
        simulator.stop();
        EXPECT_EQ(describe(search), "ds-RB0001@127.0.0.1, ds-RB0001@127.0.0.1, ");
    });
}

// 1,000 instruments answer at once, each with a datagram of its own, on both ports: a
// search reads them all with the buffer this machine grants, and with Debian's default
// ceiling, where sockets sharing each port make up the buffer; one whose buffers are held
// at the least the system grants loses some, every one of which the drop counters count.
TEST(Search, ABurstIsReadWholeAndEveryDatagramLostIsCounted) {
    inNewNetworkNamespace([] {
        testing::SimulatorProcess simulator;
        simulator.start({"--servers", "1000", "--one-per-datagram", "--quiet"});
        const auto burst = [](int ceiling) {
            MulticastDiscovery search(15, &discoveryPorts, 1);
            SearchTuning tuning;
            tuning.receiveBufferCeiling = ceiling;
            search.setTuning(tuning);
            search.run(2, 500);
            std::set<std::string> uids;
            for (const ServerInfo& server : search.servers()) {
                uids.insert(server.uid);
            }
            return std::pair{search.statistics(), uids.size()};
        };
        const auto [debian, debianListed] = burst(212992);
        const SearchStatistics least = burst(1).first;
        const auto [whole, listed] = burst(0);
        simulator.stop();

        // 16 buffers of 212,992 bytes hold a port's burst even if none were read.
        ASSERT_EQ(debian.socketReports.size(), 2U);
        for (const SocketReport& report : debian.socketReports) {
            EXPECT_EQ(report.receiveBufferGranted, 212992U);
            EXPECT_EQ(report.receiveSockets, maxSharingSockets);
            EXPECT_EQ(report.kernelDrops, 0U);
        }
        EXPECT_EQ(debian.receivedDatagrams, 2000U);
        EXPECT_EQ(debianListed, 1000U);

        // Each socket may lose other answers, so between them they may still hear all.
        EXPECT_GT(least.kernelDrops, 0U);
        EXPECT_EQ(least.receivedDatagrams + least.kernelDrops, 2000U);
        for (const SocketReport& report : least.socketReports) {
            EXPECT_EQ(report.receiveBufferAsked,
                      static_cast<std::size_t>(defaultReceiveBufferBytes));
            EXPECT_TRUE(report.kernelDrops.has_value());
        }

        ASSERT_EQ(whole.socketReports.size(), 2U);
        ASSERT_TRUE(whole.kernelDropsKnown);
        EXPECT_EQ(whole.receivedDatagrams, 2000U);
        EXPECT_EQ(whole.kernelDrops, 0U);
        EXPECT_EQ(listed, 1000U);
    });
}

// A search that sweeps `subnet` by unicast only.
SearchTuning sweepOf(const std::string& subnet, bool fast = false) {
    SearchTuning tuning;
    tuning.fast = fast;
    tuning.unicastHosts = {subnet};
    return tuning;
}

TEST(Search, SweepAsksEveryHostAddressOfASubnetOnBothPorts) {
    inNewNetworkNamespace([] {
        testing::SimulatorProcess simulator;
        simulator.start({"--uid", "ds-RB0001"});
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.setTuning(sweepOf("127.0.0.0/29"));
        search.run(RequestFlag::servers, 1000);
        const std::string output = simulator.stop();

        // 127.0.0.1 to 127.0.0.6 are all this namespace's: the simulator hears each twice.
        EXPECT_THAT(output, ::testing::HasSubstr("rbsim: 12 requests, 12 answers sent"));
        const SearchStatistics& statistics = search.statistics();
        ASSERT_EQ(statistics.sweeps.size(), 1U);
        const SweepReport& sweep = statistics.sweeps[0];
        EXPECT_EQ(sweep.subnet, "127.0.0.0/29");
        EXPECT_EQ(sweep.addresses, 6U);
        EXPECT_EQ(sweep.asked, 6U);
        EXPECT_EQ(sweep.failedSends, 0U);
        EXPECT_EQ(sweep.answered, 1U); // every answer leaves from 127.0.0.1
        ASSERT_EQ(statistics.socketReports.size(), 2U);
        for (const SocketReport& report : statistics.socketReports) {
            EXPECT_EQ(report.destination, "127.0.0.0/29");
            EXPECT_EQ(report.counts.accepted, 6U);
        }
        EXPECT_EQ(search.servers().size(), 12U);
    });
}

TEST(Search, ASweepCutShortByTheSearchsEndLeavesNothingBehind) {
    inNewNetworkNamespace([] {
        MulticastDiscovery search(15, &discoveryPorts, 1);
        search.setTuning(sweepOf("127.0.0.0/22", true));
        // The deadline has passed when the wait begins, long before the sweep's last tick.
        search.run(RequestFlag::servers, 0);
        const SearchStatistics& cut = search.statistics();
        ASSERT_EQ(cut.sweeps.size(), 1U);
        EXPECT_GE(cut.sweeps[0].asked, 8U); // the first address of every part
        EXPECT_LT(cut.sweeps[0].asked, 1022U);
        ASSERT_EQ(cut.socketReports.size(), 16U); // 8 parts of 128 addresses, 2 ports
        EXPECT_EQ(cut.socketReports[0].destination, "127.0.0.1-127.0.0.128");
        EXPECT_EQ(cut.socketReports[15].destination, "127.0.3.129-127.0.3.254");

        // No tick of the first sweep may send in the second search.
        testing::SimulatorProcess simulator;
        simulator.start({"--uid", "ds-RB0001"});
        search.setTuning(sweepOf("127.0.0.0/30"));
        search.run(RequestFlag::servers, 500);
        const std::string output = simulator.stop();
        EXPECT_EQ(search.statistics().sweeps.at(0).asked, 2U);
        EXPECT_EQ(search.servers().size(), 4U);
        EXPECT_THAT(output, ::testing::HasSubstr("rbsim: 4 requests, 4 answers sent"));
    });
}

TEST(Search, ASweepLeftByAnErrorSendsNothingMore) {
    inNewNetworkNamespace([] {
        MulticastDiscovery search(15, &discoveryPorts, 1);
        {
            testing::SimulatorProcess answering;
            answering.start({"--uid", "ds-RB0001", "--quiet"});
            SearchTuning raising = sweepOf("127.0.0.0/22", true);
            raising.stopWhen = [](const std::list<ServerInfo>&) -> bool {
                throw std::runtime_error("caller gave up");
            };
            search.setTuning(raising);
            EXPECT_THAT([&search] { search.run(RequestFlag::servers, 2000); },
                        ::testing::ThrowsMessage<std::runtime_error>("caller gave up"));
            EXPECT_LT(search.statistics().sweeps.at(0).asked, 1022U);
        }
        // Every address of the first sweep is this namespace's: a tick of it left over
        // would reach this simulator too.
        testing::SimulatorProcess simulator;
        simulator.start({"--uid", "ds-RB0001", "--quiet"});
        search.setTuning(sweepOf("127.0.0.0/30"));
        search.run(RequestFlag::servers, 500);
        EXPECT_EQ(search.statistics().sweeps.at(0).asked, 2U);
        EXPECT_THAT(simulator.stop(), ::testing::HasSubstr("rbsim: 4 requests"));
    });
}

} // namespace
} // namespace velmor

#endif
