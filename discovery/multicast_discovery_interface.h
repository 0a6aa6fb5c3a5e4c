// One discovery socket: bound to one local address, it sends the search's request to
// one destination port and stores every answer that comes back to its own port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include "discovery/answer_budget.h"
#include "discovery/datagram_read.h"
#include "discovery/search_options.h"
#include "discovery/search_shared.h"
#include "discovery/search_statistics.h"
#include "protocol/answer_processing.h"
#include "protocol/device_info.h"
#include "protocol/discovery_message.h"
#include "protocol/server_info.h"
#include "protocol/wire_names.h"

namespace velmor {

class MulticastDiscoveryInterface
    : public std::enable_shared_from_this<MulticastDiscoveryInterface> {
public:
    static constexpr const char* multicastGroup = discoveryMulticastGroup;
    static constexpr const char* loopbackDestination = discoveryLoopbackDestination;
    static constexpr std::size_t receiveBufferSize = maxDiscoveryDatagramBytes;
    // What the socket asks of the kernel for its receive buffer unless told otherwise.
    static constexpr int kernelReceiveBufferSize = defaultReceiveBufferBytes;

    // `request` is the search's request; it is not owned and must outlive the object.
    MulticastDiscoveryInterface(boost::asio::io_context& ioContext,
                                const boost::asio::ip::address& localAddress,
                                std::uint64_t multicastHops, const DiscoveryRequest* request);
    // A socket that sends its request by unicast to `host` instead.
    MulticastDiscoveryInterface(boost::asio::io_context& ioContext,
                                const boost::asio::ip::address& localAddress,
                                const boost::asio::ip::address& host,
                                const DiscoveryRequest* request);
    ~MulticastDiscoveryInterface();
    MulticastDiscoveryInterface(const MulticastDiscoveryInterface&) = delete;
    MulticastDiscoveryInterface& operator=(const MulticastDiscoveryInterface&) = delete;

    // The receive buffer open() asks for, in bytes (kernelReceiveBufferSize unless set).
    void setReceiveBufferBytes(int bytes) { askedReceiveBuffer = bytes; }
    int receiveBufferBytes() const { return askedReceiveBuffer; }
    // Above 0: open() asks no more than this for each buffer, as a system whose ceiling
    // it is would grant (a test's or benchmark's emulation).
    void setReceiveBufferCeiling(int bytes) { receiveCeiling = bytes; }
    // Whether open() may make up a capped buffer with sockets sharing the port (a
    // multicast socket's default; a unicast socket never shares).
    void setPortSharing(bool allowed) { mayShare = allowed && sharesByDefault; }
    // What the system granted of it, read back after open(); empty when unknown.
    std::optional<std::size_t> grantedReceiveBuffer() const { return grantedBuffer; }
    // How many sockets share this one's port after open(), each granted that buffer:
    // more than 1 where the system caps a multicast socket's buffer below what it asks.
    std::size_t receiveSockets() const { return 1 + sharers.size(); }
    // The datagrams the system dropped for this socket (with those sharing its port) so
    // far because a receive buffer was full; empty where the system does not tell or the
    // socket is closed.
    std::optional<std::uint64_t> kernelDrops();

    // Opens, configures and binds the socket and starts receiving. Failures are logged,
    // not raised; afterwards isOpen() tells whether the socket can be used.
    void open();
    bool isOpen() const;
    // Sends the request once to the destination at `port`; a failure is logged and
    // gives false.
    bool send(std::uint16_t port);
    // Sends the request once more, to `host` at `port`, keeping what was received: a
    // sweep asks every address of a subnet from one socket. Not logged.
    boost::system::error_code sendTo(const boost::asio::ip::address& host, std::uint16_t port);
    // Closes the socket, which ends the pending receive.
    void close();
    bool isLoopback() const;
    // Closes the socket without raising and forgets the observer: for a search that is
    // being left because of an error.
    void abandon() noexcept;

    boost::asio::ip::address localAddress() const { return localEndpoint.address(); }
    // The port the system bound the socket to, where its answers arrive; 0 when closed.
    std::uint16_t localPort() const;
    boost::asio::ip::address destinationAddress() const { return destination; }
    // Why open() or the last send() failed; empty when they succeeded.
    const std::string& openError() const { return openFailure; }
    const std::string& sendError() const { return sendFailure; }

    std::list<DeviceInfo>& devices() { return deviceList; }
    std::list<ServerInfo>& servers() { return serverList; }

    // Gathers the records of the answers received, newest first, into devices() and
    // servers() (replacing them). Each answer is parsed once, when it arrives.
    void processAnswers();

    void onReceive(const boost::system::error_code& status, std::size_t bytes);
    // Whether a receive that failed cost one datagram only, so that receiving goes on;
    // false when the socket is closed or the error would repeat.
    bool skipFailedReceive(const boost::system::error_code& status);

    // Called with the server records of each answer to the request as it is kept; the
    // search uses it to stop early.
    void setAnswerObserver(std::function<void(const std::list<ServerInfo>&)> observer);
    // Makes this socket one of `search`'s: it reads the waiting datagrams of all the
    // search's sockets (each by its own receives) before it parses, and draws on the
    // search's record allowance. `search` is not owned and must outlive the socket's
    // handlers. A socket that joins no search looks at itself only, with no allowance.
    void joinSearch(SearchShared& search) { searchShared = &search; }
    // What the storage bound let through and turned away since the last send.
    const AnswerBudget& budget() const { return answerBudget; }
    const ReceptionCounts& counts() const { return receptionCounts; }

    // At most this many datagrams are read ahead after one completion, so that other
    // sockets get their turn.
    static constexpr std::size_t maxReadsAtOnce = 256;

private:
    // One byte more than an answer may have, so that a longer datagram shows as such.
    using ReceiveBuffer = std::array<char, receiveBufferSize + 1>;

    void startReceive();
    // Opens up to `count` sockets bound to this one's address and port that share its
    // arrivals, and starts waiting on each; too few is logged, not raised.
    void openSharers(std::size_t count);
    void awaitSharer(std::size_t index);
    // Reads what waits in `from`'s kernel buffer without waiting, up to maxReadsAtOnce
    // datagrams, and takes each. For `socket`, only inside its receive completion, before
    // the next receive starts: a pending receive may already hold the next datagram (its
    // completion queued), so reading at any other time would store a later datagram
    // before it. A sharer has no pending receive and is read whenever it is ready.
    void readWaiting(boost::asio::ip::udp::socket& from);
    // Whether datagrams wait for this socket's pending receive; reads nothing.
    bool datagramsWaiting() const;
    // Whether datagrams wait for any socket of the search, or for this one without one.
    bool searchDatagramsWaiting() const;
    std::size_t* searchRecordsLeft() const;
    // Counts the datagram `data` from `sender`, cuts it to receiveBufferSize, and queues
    // it for parsing when it may be an answer and the storage bound lets it through.
    void take(std::string_view data, const boost::asio::ip::udp::endpoint& sender);
    // The search's batch, or one of this socket's own outside a search.
    DatagramBatch& readBatch();
    // Whether `received` is an answer whose records the bounds would turn away, as a scan
    // without parsing can tell once few records are left; counted as turned away if so.
    bool refusedUnparsed(const ReceivedAnswer& received);
    // Parses the oldest queued datagram and keeps its records if the bounds allow.
    void parseOne();
    // Posts a handler that parses one queued datagram and posts itself again while more
    // wait; the handler holds the socket, so the search's drain waits for the queue too.
    void scheduleParsing();

    boost::asio::ip::udp::socket socket;
    // Bound to socket's address and port where its buffer alone is too small; only
    // multicast sockets share, as many answer them at once. Never grows after open().
    std::vector<boost::asio::ip::udp::socket> sharers;
    bool sharesByDefault = false;
    bool mayShare = false;
    boost::asio::ip::udp::endpoint localEndpoint;
    boost::asio::ip::udp::endpoint senderEndpoint;
    boost::asio::ip::address destination;
    ReceiveBuffer receiveBuffer{};
    bool receiving = false;              // a receive is pending
    std::deque<ReceivedAnswer> unparsed; // oldest first
    bool parsingScheduled = false;
    std::forward_list<AnswerRecords> answers; // newest first
    const DiscoveryRequest* request;
    std::list<DeviceInfo> deviceList;
    std::list<ServerInfo> serverList;
    std::uint64_t multicastHops;
    AnswerBudget answerBudget;
    SearchShared* searchShared = nullptr; // not owned; null outside a search
    ReceptionCounts receptionCounts;
    int askedReceiveBuffer = kernelReceiveBufferSize;
    int receiveCeiling = 0;
    std::optional<std::size_t> grantedBuffer;
    std::unique_ptr<DatagramBatch> ownBatch; // made at the first read outside a search
    std::string openFailure;
    std::string sendFailure;
    std::function<void(const std::list<ServerInfo>&)> answerObserver;
};

} // namespace velmor
