// rbsim as a process, inside network namespaces made by the tests: nothing reaches a
// real interface.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/answer_processing.h"
#include "protocol/discovery_message.h"
#include "support/netns.h"
#include "support/simulator_process.h"
#include "support/temp_file.h"

namespace velmor::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ThrowsMessage;

// A failed condition becomes a runtime_error, which the namespace body reports as a failure.
void check(bool condition, const std::string& what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

struct Datagram {
    std::string sender; // address text
    std::string payload;
};

// A finder's discovery socket, reduced to what the tests need.
class Client {
public:
    explicit Client(const std::string& localAddress) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        check(fd_ >= 0, "socket failed");
        sockaddr_in local = endpoint(localAddress, 0);
        check(::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0,
              "bind to " + localAddress + " failed: " + std::strerror(errno));
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { ::close(fd_); }

    // A short send is treated as a failure, just like an error.
    void send(const std::string& payload, const std::string& address, std::uint16_t port) {
        const sockaddr_in to = endpoint(address, port);
        check(::sendto(fd_, payload.data(), payload.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to),
                       sizeof to) == static_cast<ssize_t>(payload.size()),
              "sendto " + address + " failed: " + std::strerror(errno));
    }

    // Datagrams until `count` have come or `timeout` has passed.
    std::vector<Datagram> receive(std::size_t count, std::chrono::milliseconds timeout) {
        std::vector<Datagram> result;
        const auto deadline = Clock::now() + timeout;
        while (result.size() < count && Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The +1 keeps poll from getting 0 when under a millisecond is left, which would
            // return at once and spin until the deadline. For example, 0.4 ms left casts to 0 and
            // polls for 1 ms.
            readOne(static_cast<int>(left.count()) + 1, result);
        }
        return result;
    }

    // The datagrams already waiting, up to `count`, without waiting for more.
    std::vector<Datagram> waiting(std::size_t count) {
        std::vector<Datagram> result;
        // A zero poll timeout returns at once, so this only drains what is already queued.
        while (result.size() < count && readOne(0, result)) {
        }
        return result;
    }

private:
    // Reads one datagram into `into` if one comes within `pollMs`; false if none did.
    bool readOne(int pollMs, std::vector<Datagram>& into) {
        pollfd request{fd_, POLLIN, 0};
        if (::poll(&request, 1, pollMs) <= 0) {
            return false;
        }
        // 65536 bytes holds the largest UDP payload, so no datagram is cut short.
        std::array<char, 65536> buffer{};
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        // A failed receive counts as no datagram; the callers' loops then retry or end at their
        // deadline.
        if (n < 0) {
            return false;
        }
        std::array<char, INET_ADDRSTRLEN> text{};
        ::inet_ntop(AF_INET, &from.sin_addr, text.data(), text.size());
        into.push_back({text.data(), std::string(buffer.data(), static_cast<std::size_t>(n))});
        return true;
    }

    // inet_pton returns 1 only for a valid dotted IPv4 address; anything else throws with the
    // text.
    static sockaddr_in endpoint(const std::string& address, std::uint16_t port) {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(port);
        check(::inet_pton(AF_INET, address.c_str(), &result.sin_addr) == 1,
              "bad address " + address);
        return result;
    }

    int fd_;
};

// Builds a serialized discovery request with the given id and the current protocol version; by
// default it asks for servers, with both lists empty.
std::string request(const std::string& id, std::int32_t flags = RequestFlag::servers) {
    return serializeDiscoveryRequest(
        makeDiscoveryRequest(discoveryProtocolVersion, id, flags, {}, {}));
}

// Throws, showing the payload, when it is not JSON.
DiscoveryAnswer parse(const Datagram& datagram) {
    const auto tree = parseJsonPayload(datagram.payload);
    check(tree.has_value(), "not JSON: " + datagram.payload);
    return parseDiscoveryAnswer(*tree);
}

std::string millisecondsText(Clock::duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) +
           " ms";
}

// Checks that every answer datagram follows a "stray" one, hands each answer with its
// position to `checkAnswer`, and returns the bytes of all the datagrams.
std::size_t
checkStrayBeforeEachAnswer(const std::vector<Datagram>& datagrams,
                           const std::function<void(std::size_t, const Datagram&)>& checkAnswer) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        bytes += datagrams[i].payload.size();
        // Even positions must hold the stray and odd ones the answers. Example: 8 datagrams give
        // strays at 0, 2, 4 and 6 and answers at 1, 3, 5 and 7. The byte total counts strays too,
        // as rbsim's summary does.
        if (i % 2 == 0) {
            EXPECT_EQ(datagrams[i].payload, "stray") << "datagram " << i;
        } else {
            checkAnswer(i, datagrams[i]);
        }
    }
    return bytes;
}

TEST(RbsimNamespace, AnswersAUnicastRequestOnLoopbackAndIgnoresOtherDatagrams) {
    inNewNetworkNamespace([] {
        SimulatorProcess simulator;
        // With no arguments rbsim listens on 8017 and 8018 and serves one server holding device
        // RB0001.
        simulator.start({});
        EXPECT_EQ(simulator.ports(), (std::vector<std::uint16_t>{8017, 8018}));
        Client client("127.0.0.1");
        client.send("hello", "127.0.0.1", 8017);
        client.send(request("ns-test-1"), "127.0.0.1", 8017);
        // Asking for two datagrams but getting one shows that the 5-byte "hello" got no answer.
        const auto datagrams = client.receive(2, 1s);
        ASSERT_EQ(datagrams.size(), 1U);
        EXPECT_EQ(datagrams[0].sender, "127.0.0.1");
        const DiscoveryAnswer answer = parse(datagrams[0]);
        EXPECT_EQ(answer.header.messageType, discoveryAnswerType);
        EXPECT_EQ(answer.header.id, "ns-test-1");
        EXPECT_EQ(answer.header.version, 3);
        ASSERT_EQ(answer.servers.size(), 1U);
        EXPECT_EQ(answer.servers.front().uid, "dataserver-RB0001");
        ASSERT_EQ(answer.servers.front().devices.size(), 1U);
        EXPECT_EQ(answer.servers.front().devices[0].serial, "RB0001");

        const std::string output = simulator.stop();
        EXPECT_THAT(output, HasSubstr("ignored 5 bytes from 127.0.0.1:"));
        EXPECT_THAT(output, HasSubstr("on port 8017: not a discovery request"));
        EXPECT_THAT(output, HasSubstr("on port 8017 id \"ns-test-1\": 1 datagram sent"));
        // With a single answer, the summary's byte count equals that one payload.
        EXPECT_THAT(output, HasSubstr("rbsim: 1 requests, 1 answers sent, " +
                                      std::to_string(datagrams[0].payload.size()) + " bytes sent"));
    });
}

// --answer-port, --repeat, --send-first, --id, --version and --delay together: two
// delayed requests are answered side by side, not one after the other.
TEST(RbsimNamespace, MisbehavesAsAskedWithoutHoldingUpOtherRequests) {
    inNewNetworkNamespace([] {
        const TempFile stray("stray");
        SimulatorProcess simulator;
        // Only port 8018 answers. Each of its two requests gets the stray and an answer twice, so
        // 8 datagrams in all and "4 datagrams sent" per id, and rbsim counts 4 answers. The
        // request on 8017 counts as a request but is not answered.
        simulator.start({"--answer-port", "8018", "--repeat", "2", "--send-first", stray.path(),
                         "--id", "other", "--version", "4", "--delay", "500"});
        Client client("127.0.0.1");
        client.send(request("on-8017"), "127.0.0.1", 8017);
        // Timed from just before the answered requests: each waits 500 ms, so side by side the
        // last arrives after about 500 ms, and one after the other after about 1000 ms.
        const auto started = Clock::now();
        client.send(request("r1"), "127.0.0.1", 8018);
        client.send(request("r2"), "127.0.0.1", 8018);
        const auto datagrams = client.receive(8, 3s);
        const auto lastArrival = Clock::now() - started;
        ASSERT_EQ(datagrams.size(), 8U);
        EXPECT_TRUE(client.receive(1, 300ms).empty()) << "more than 8 datagrams";
        // Answered one after the other, the last would come after a second.
        EXPECT_TRUE(lastArrival >= 450ms && lastArrival < 950ms)
            << "the answers took " << millisecondsText(lastArrival);
        const std::size_t bytes =
            checkStrayBeforeEachAnswer(datagrams, [](std::size_t, const Datagram& datagram) {
                const DiscoveryAnswer answer = parse(datagram);
                EXPECT_EQ(answer.header.id, "other");
                EXPECT_EQ(answer.header.version, 4);
            });

        const std::string output = simulator.stop();
        EXPECT_THAT(output,
                    HasSubstr("id \"on-8017\": not answered (answering on port 8018 only)"));
        EXPECT_THAT(output, HasSubstr("id \"r1\": 4 datagrams sent"));
        EXPECT_THAT(output, HasSubstr("rbsim: 3 requests, 4 answers sent, " +
                                      std::to_string(bytes) + " bytes sent"));
    });
}

// --pace: every datagram is followed by a pause, and a second answer waits for the
// whole of the first.
TEST(RbsimNamespace, PacedAnswersGoOutWholeOneAfterTheOther) {
    inNewNetworkNamespace([] {
        const TempFile stray("stray");
        SimulatorProcess simulator;
        // 3 repeats of stray plus answer give 6 datagrams per request and 12 in all, each followed
        // by a 20 ms pause.
        simulator.start({"--pace", "20000", "--repeat", "3", "--send-first", stray.path()});
        Client client("127.0.0.1");
        client.send(request("r1"), "127.0.0.1", 8017);
        client.send(request("r2"), "127.0.0.1", 8018);
        auto datagrams = client.receive(1, 3s);
        // The pauses hold the others back: when the first has come, 11 pauses of 20 ms
        // stand before the last.
        const auto alreadyThere = client.waiting(11);
        EXPECT_LT(alreadyThere.size(), 11U) << "no pause after the first datagram";
        datagrams.insert(datagrams.end(), alreadyThere.begin(), alreadyThere.end());
        // Whatever is still missing of the 12 is fetched with a fresh bound.
        const auto rest = client.receive(12 - datagrams.size(), 3s);
        datagrams.insert(datagrams.end(), rest.begin(), rest.end());
        ASSERT_EQ(datagrams.size(), 12U);
        // The two requests come in on two sockets, so either may be answered first;
        // what matters is that one answer ends before the other begins.
        const std::string first = parse(datagrams.at(1)).header.id;
        const std::string second = first == "r1" ? "r2" : "r1";
        const std::size_t bytes =
            checkStrayBeforeEachAnswer(datagrams, [&](std::size_t i, const Datagram& datagram) {
                EXPECT_EQ(parse(datagram).header.id, i < 6 ? first : second) << "datagram " << i;
            });

        const std::string output = simulator.stop();
        EXPECT_THAT(output, HasSubstr("id \"r1\": 6 datagrams sent"));
        EXPECT_THAT(output, HasSubstr("id \"r2\": 6 datagrams sent"));
        EXPECT_THAT(output, HasSubstr("rbsim: 2 requests, 6 answers sent, " +
                                      std::to_string(bytes) + " bytes sent"));
    });
}

// Unpaced, the rest of this answer would hold SIGTERM up for about five seconds.
TEST(RbsimNamespace, SigtermStopsAPacedAnswerBetweenTwoDatagrams) {
    inNewNetworkNamespace([] {
        SimulatorProcess simulator;
        // 50 repeats with 100 ms pauses take about five seconds, longer than the 2 s stop bound,
        // so the stop succeeds only if SIGTERM cuts the answer short.
        simulator.start({"--pace", "100000", "--repeat", "50"});
        Client client("127.0.0.1");
        client.send(request("slow"), "127.0.0.1", 8017);
        ASSERT_EQ(client.receive(2, 2s).size(), 2U) << "the answer did not begin";
        const std::string output = simulator.stop(2s);
        // The short receive picks up datagrams that were sent before the stop but not yet read, so
        // the count matches what rbsim reports as sent.
        const std::size_t received = 2 + client.receive(50, 300ms).size();
        EXPECT_LT(received, 50U) << "the whole answer went out before the stop";
        // The "datagrams sent" line appears only for a finished answer, so its absence shows the
        // answer was cut off.
        EXPECT_THAT(output, Not(HasSubstr("datagrams sent")));
        EXPECT_THAT(output,
                    HasSubstr("rbsim: 1 requests, " + std::to_string(received) + " answers sent"));
    });
}

// One answer of 10,000 servers holds megabytes; waiting ones are bounded by their bytes
// long before their count.
TEST(RbsimNamespace, DelayedAnswersBeyondTheMemoryBoundAreDropped) {
    inNewNetworkNamespace([] {
        SimulatorProcess simulator;
        // The 60 s delay keeps every answer waiting, and 20 answers of 10,000 servers pass the
        // byte bound, so a later one is dropped. The first fits and is never dropped.
        simulator.start({"--servers", "10000", "--delay", "60000"});
        Client client("127.0.0.1");
        for (int i = 0; i < 20; ++i) {
            client.send(request("big-" + std::to_string(i)), "127.0.0.1", 8017);
        }
        EXPECT_TRUE(simulator.waitForOutput("bytes already wait", 10s)) << "no answer dropped:\n"
                                                                        << simulator.output();
        const std::string output = simulator.stop();
        EXPECT_THAT(output, Not(HasSubstr("id \"big-0\": dropped")));
        // The stop comes long before the delay ends, so nothing was sent; only the answer count is
        // checked.
        EXPECT_THAT(output, HasSubstr(" requests, 0 answers sent"));
    });
}

TEST(RbsimNamespace, RawAnswerGoesOutUnchangedFromAPortOfTheSystemsChoice) {
    inNewNetworkNamespace([] {
        // The length is given explicitly because the bytes contain a NUL, which would end a C
        // string. They are not valid JSON, which shows rbsim sends them unchanged.
        const std::string bytes("{\"cut\":\0\xff", 9);
        const TempFile raw(bytes);
        SimulatorProcess simulator;
        // With --port 0 rbsim listens on a single port picked by the system, which ports() reads
        // back from the listening line.
        simulator.start({"--port", "0", "--raw", raw.path(), "--quiet"});
        const auto ports = simulator.ports();
        ASSERT_EQ(ports.size(), 1U) << simulator.output();
        EXPECT_NE(ports[0], 0);
        Client client("127.0.0.1");
        client.send(request("raw"), "127.0.0.1", ports[0]);
        const auto datagrams = client.receive(1, 2s);
        ASSERT_EQ(datagrams.size(), 1U);
        EXPECT_EQ(datagrams[0].payload, bytes);
        const std::string output = simulator.stop();
        EXPECT_THAT(output, Not(HasSubstr("request from"))) << "--quiet still logs requests";
        EXPECT_THAT(output, HasSubstr("rbsim: 1 requests, 1 answers sent, 9 bytes sent"));
    });
}

// The finder's path: a request sent to the group from the address of a link reaches the
// simulator in the peer namespace, and the split answers come back by unicast.
TEST(RbsimNamespace, PeerNamespaceAnswersAMulticastRequestInDatagramsTheFinderReadsWhole) {
    inNewNetworkNamespace([] {
        SimulatorProcess simulator;
        simulator.startInPeerNamespace({"--servers", "100", "--quiet"});
        // Binding to the local veth address makes the multicast request leave through that link
        // into the peer namespace.
        Client client("10.77.0.1");
        client.send(request("multicast-1"), "239.253.1.1", 8017);
        std::set<std::string> uids;
        std::size_t datagramCount = 0;
        const auto deadline = Clock::now() + 3s;
        while (uids.size() < 100 && Clock::now() < deadline) {
            // Receiving one datagram at a time with a 200 ms bound lets the loop check the uid
            // count and the deadline often.
            for (const auto& datagram : client.receive(1, 200ms)) {
                ++datagramCount;
                EXPECT_EQ(datagram.sender, "10.77.0.2");
                EXPECT_LE(datagram.payload.size(), 4096U);
                const DiscoveryAnswer answer = parse(datagram);
                EXPECT_EQ(answer.header.id, "multicast-1");
                for (const auto& server : answer.servers) {
                    uids.insert(server.uid);
                }
            }
        }
        EXPECT_EQ(uids.size(), 100U);
        EXPECT_GT(datagramCount, 1U) << "100 servers cannot fit one datagram";
        // Each split datagram counts as one answer in rbsim's summary, so the totals must match.
        EXPECT_THAT(simulator.stop(), HasSubstr("rbsim: 1 requests, " +
                                                std::to_string(datagramCount) + " answers sent"));
    });
}

TEST(RbsimNamespace, FailedStartReportsTheSimulatorsOutput) {
    inNewNetworkNamespace([] {
        SimulatorProcess simulator;
        // An unknown option makes rbsim exit before listening, so start throws with rbsim's own
        // message in the output.
        EXPECT_THAT([&simulator] { simulator.start({"--bogus"}); },
                    ThrowsMessage<std::runtime_error>(HasSubstr("unknown option --bogus")));
        // attach killed and reset the process id, so nothing is left running.
        EXPECT_FALSE(simulator.running()) << "still running after a failed start";
    });
}

} // namespace
} // namespace velmor::testing
