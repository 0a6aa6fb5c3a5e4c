// One discovery socket against a responder made of a plain UDP socket, each case in a
// network namespace of its own with only the loopback link up.
#if defined(__linux__)

#include "discovery/datagram_read.h"
#include "discovery/multicast_discovery_interface.h"
#include "discovery/search_shared.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include "support/answer_burst.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/socket_drain.h"

namespace velmor {
namespace {

namespace asio = boost::asio;
using testing::inNewNetworkNamespace;

const std::string socketRequestId = "testhost-6f1c7a55-0c4e-4d7b-9b43-0d1c2a7e5b10";

// A plain UDP socket on 127.0.0.1 that plays the data server.
class Responder {
public:
    explicit Responder(std::uint16_t port) : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("responder: cannot bind");
        }
    }
    ~Responder() { ::close(fd); }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // The next datagram; remembers its source as the client.
    std::string receive() {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) {
            throw std::runtime_error("responder: nothing received");
        }
        std::string text(65536, '\0');
        socklen_t length = sizeof client;
        const ssize_t n = ::recvfrom(fd, text.data(), text.size(), 0,
                                     reinterpret_cast<sockaddr*>(&client), &length);
        text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return text;
    }

    void answer(const std::string& payload) {
        if (::sendto(fd, payload.data(), payload.size(), 0,
                     reinterpret_cast<const sockaddr*>(&client), sizeof client) < 0) {
            throw std::runtime_error("responder: send failed");
        }
    }

private:
    int fd;
    sockaddr_in client{};
};

std::string answerFrom(const std::string& uid, std::size_t size = 0) {
    return testing::answerText(socketRequestId, uid, size);
}

struct Search {
    asio::io_context io;
    DiscoveryRequest request = makeDiscoveryRequest(discoveryProtocolVersion, socketRequestId,
                                                    RequestFlag::servers, {}, {});
    std::shared_ptr<MulticastDiscoveryInterface> socket;

    explicit Search(const std::string& localAddress)
        : socket(std::make_shared<MulticastDiscoveryInterface>(
              io, asio::ip::make_address(localAddress), 1, &request)) {}

    void pollFor(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            io.restart();
            if (io.poll() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    // Closes and drains the socket as the search does, then gives "uid@sender" of every
    // server taken from the stored answers, in list order.
    std::string finish() {
        std::string text;
        for (const ServerInfo& server : testing::closeAndProcess(io, socket)) {
            text += server.uid + "@" + (server.addresses.empty() ? "" : server.addresses[0]) + " ";
        }
        return text;
    }
};

TEST(DiscoverySocket, LoopbackSendsTo127AndStoresNewestFirstPastStrayDatagrams) {
    inNewNetworkNamespace([] {
        Responder responder(8017);
        Search search("127.0.0.1");
        search.socket->open();
        search.socket->send(8017);
        EXPECT_EQ(responder.receive(), serializeDiscoveryRequest(search.request));
        responder.answer(answerFrom("A"));
        responder.answer("not json");
        responder.answer("");
        responder.answer(answerFrom("B"));
        search.pollFor(std::chrono::milliseconds(100));
        EXPECT_EQ(search.finish(), "B@127.0.0.1 A@127.0.0.1 ");
    });
}

TEST(DiscoverySocket, CutsALongerDatagramTo4096BytesAndHandlesItAsAnyOther) {
    inNewNetworkNamespace([] {
        Responder responder(8018);
        Search search("127.0.0.1");
        search.socket->open();
        search.socket->send(8018);
        responder.receive();
        responder.answer(answerFrom("exact", 4096));
        responder.answer(answerFrom("lineFeed", 4096) + "\n"); // as JSON writers end
        responder.answer(answerFrom("cutInside", 4097));
        responder.answer(answerFrom("last"));
        testing::awaitDatagrams(search.io, search.socket, 4);
        EXPECT_EQ(search.finish(), "last@127.0.0.1 lineFeed@127.0.0.1 exact@127.0.0.1 ");
        EXPECT_EQ(search.socket->counts().cut, 2U);
        EXPECT_EQ(search.socket->counts().notJson, 1U);
    });
}

// More datagrams than one completion reads ahead, so that the socket's next receive
// already holds one when the parsing's turn comes.
TEST(DiscoverySocket, StoresABurstFromSeveralSendersNewestFirst) {
    inNewNetworkNamespace([] {
        EXPECT_EQ(testing::storeBurst(MulticastDiscoveryInterface::maxReadsAtOnce + 32, 4),
                  "newest first");
    });
}

TEST(DiscoverySocket, BindFailureIsLoggedAndLeavesTheSocketClosed) {
    inNewNetworkNamespace([] {
        testing::LogCapture log;
        Search search("192.0.2.99"); // not an address of this namespace
        search.socket->open();
        EXPECT_FALSE(search.socket->isOpen());
        EXPECT_EQ(log.lines(), std::vector<std::string>{
                                   "[error] Failed to bind socket for discovery on interface "
                                   "192.0.2.99:0: bind: Cannot assign requested address"});
    });
}

TEST(DiscoverySocket, FloodIsBoundedAndALaterAnswerStillCounts) {
    inNewNetworkNamespace([] {
        Responder responder(8017);
        Search search("127.0.0.1");
        search.socket->open();
        search.socket->send(8017);
        responder.receive();
        const std::string junk = "{" + std::string(4000, 'x');
        // 16 MB of junk in batches that fit the kernel buffer, each batch drained.
        for (int batch = 0; batch < 40; ++batch) {
            for (int i = 0; i < 100; ++i) {
                responder.answer(junk);
            }
            search.pollFor(std::chrono::milliseconds(5));
        }
        responder.answer(answerFrom("late"));
        search.pollFor(std::chrono::milliseconds(50));
        const AnswerBudget& budget = search.socket->budget();
        EXPECT_LE(budget.chargedBytes(), AnswerBudget::defaultHardBytes);
        EXPECT_GT(budget.droppedCount(), 0U);
        EXPECT_EQ(search.finish(), "late@127.0.0.1 ");
    });
}

// Where the system grants a small buffer, sockets sharing the port make up what was
// asked: answers that none of them reads meanwhile spread over all, and what still does
// not fit is counted.
TEST(DiscoverySocket, SocketsSharingThePortHoldWhatOneCappedBufferCannot) {
    inNewNetworkNamespace([] {
        Responder responder(8017);
        Search search("127.0.0.1");
        search.socket->setReceiveBufferCeiling(4096);
        search.socket->open();
        ASSERT_EQ(search.socket->grantedReceiveBuffer(), 4096U);
        ASSERT_EQ(search.socket->receiveSockets(), maxSharingSockets);
        search.socket->send(8017);
        responder.receive();
        // A buffer of 4,096 bytes holds a few of these; 16 of them hold most.
        constexpr std::size_t sent = 48;
        for (std::size_t i = 0; i < sent; ++i) {
            responder.answer(answerFrom("RB" + std::to_string(i), 400));
        }
        const auto drops = search.socket->kernelDrops();
        ASSERT_TRUE(drops.has_value());
        testing::awaitDatagrams(search.io, search.socket, sent - *drops);
        EXPECT_EQ(search.socket->counts().received + *drops, sent);
        EXPECT_GT(search.socket->counts().received, 3 * sent / 4);
        search.finish();
    });
}

// The sockets of one search draw on one record allowance through what they share.
TEST(DiscoverySocket, SocketsOfASearchShareOneRecordAllowance) {
    inNewNetworkNamespace([] {
        Responder responder(8017);
        asio::io_context io;
        const DiscoveryRequest request = makeDiscoveryRequest(
            discoveryProtocolVersion, socketRequestId, RequestFlag::servers, {}, {});
        SearchShared shared;
        shared.recordsLeft = 1;
        for (const char* uid : {"first", "second"}) {
            auto socket = std::make_shared<MulticastDiscoveryInterface>(
                io, asio::ip::make_address("127.0.0.1"), 1, &request);
            socket->open();
            socket->joinSearch(shared);
            socket->send(8017);
            responder.receive();
            responder.answer(answerFrom(uid));
            testing::awaitDatagrams(io, socket, 1);
            shared.sockets.push_back(std::move(socket));
        }
        const SearchShared::SocketList sockets = std::exchange(shared.sockets, {});
        std::size_t kept = 0;
        std::size_t dropped = 0;
        for (const auto& socket : sockets) {
            kept += testing::closeAndProcess(io, socket).size();
            dropped += socket->budget().droppedCount();
        }
        EXPECT_EQ(kept, 1U);
        EXPECT_EQ(dropped, 1U);
        EXPECT_EQ(shared.recordsLeft, 0U);
    });
}

} // namespace
} // namespace velmor

#endif
