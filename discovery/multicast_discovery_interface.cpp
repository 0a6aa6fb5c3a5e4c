#include "discovery/multicast_discovery_interface.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/system/system_error.hpp>

#include <KVLogger>

#include "discovery/datagram_read.h"
#include "protocol/answer_processing.h"
#include "protocol/answer_scan.h"

namespace velmor {

namespace asio = boost::asio;
using asio::ip::udp;
using logging::LogMessage;

namespace {

bool isLoopbackAddress(const asio::ip::address& address) {
    return address.is_loopback();
}

} // namespace

MulticastDiscoveryInterface::MulticastDiscoveryInterface(asio::io_context& ioContext,
                                                         const asio::ip::address& localAddress,
                                                         std::uint64_t hops,
                                                         const DiscoveryRequest* searchRequest)
    : socket(ioContext), sharesByDefault(true), mayShare(true), localEndpoint(localAddress, 0),
      senderEndpoint(),
      destination(asio::ip::make_address(isLoopbackAddress(localAddress) ? loopbackDestination
                                                                         : multicastGroup)),
      request(searchRequest), multicastHops(hops) {}

MulticastDiscoveryInterface::MulticastDiscoveryInterface(asio::io_context& ioContext,
                                                         const asio::ip::address& localAddress,
                                                         const asio::ip::address& host,
                                                         const DiscoveryRequest* searchRequest)
    : socket(ioContext), localEndpoint(localAddress, 0), senderEndpoint(), destination(host),
      request(searchRequest), multicastHops(1) {}

MulticastDiscoveryInterface::~MulticastDiscoveryInterface() {
    boost::system::error_code ignored;
    socket.close(ignored);
}

void MulticastDiscoveryInterface::open() {
    try {
        socket.open(localEndpoint.protocol());
        if (multicastHops > 1) {
            socket.set_option(asio::ip::multicast::hops(static_cast<int>(multicastHops & 0xFF)));
        }
        socket.set_option(asio::socket_base::reuse_address(true));
        grantedBuffer = askReceiveBuffer(socket, askedReceiveBuffer, receiveCeiling);
        socket.bind(localEndpoint);
        // Reads after a completion must not wait for more datagrams.
        socket.non_blocking(true);
        if (mayShare) {
            openSharers(
                sharingSocketsFor(static_cast<std::size_t>(askedReceiveBuffer), grantedBuffer) - 1);
        }
        startReceive();
    } catch (const boost::system::system_error& error) {
        LogMessage(logging::error) << "Failed to bind socket for discovery on interface "
                                   << localEndpoint << ": " << error.what();
        openFailure = error.code().message();
        socket.close();
    } catch (...) {
        LogMessage(logging::error) << "Failed to bind socket for discovery: "
                                   << boost::current_exception_diagnostic_information(true);
        openFailure = "unknown error";
    }
}

bool MulticastDiscoveryInterface::isOpen() const {
    return socket.is_open();
}

std::uint16_t MulticastDiscoveryInterface::localPort() const {
    boost::system::error_code error;
    const udp::endpoint bound = socket.local_endpoint(error);
    return error ? 0 : bound.port();
}

bool MulticastDiscoveryInterface::send(std::uint16_t port) {
    answers.clear();
    unparsed.clear();
    answerBudget.reset(request->id);
    receptionCounts = ReceptionCounts{};
    const udp::endpoint target(destination, port);
    const std::string text = serializeDiscoveryRequest(*request);
    boost::system::error_code error;
    socket.send_to(asio::buffer(text), target, 0, error);
    if (error) {
        LogMessage(logging::warning) << "Failed to send discovery request: " << error.message();
        sendFailure = error.message();
        return false;
    }
    sendFailure.clear();
    return true;
}

void MulticastDiscoveryInterface::openSharers(std::size_t count) {
    // Port sharing is allowed only now that the socket is bound, so that binding to a
    // port of the system's choice cannot join another socket's sharing group.
    if (count == 0 || !allowPortSharing(socket)) {
        return;
    }
    const udp::endpoint bound = socket.local_endpoint();
    sharers.reserve(count);
    std::string failure;
    while (sharers.size() < count && failure.empty()) {
        udp::socket sharer(socket.get_executor());
        try {
            sharer.open(bound.protocol());
            sharer.set_option(asio::socket_base::reuse_address(true));
            if (!allowPortSharing(sharer)) {
                failure = "port sharing refused";
                continue;
            }
            askReceiveBuffer(sharer, askedReceiveBuffer, receiveCeiling);
            sharer.bind(bound);
            sharer.non_blocking(true);
            sharers.push_back(std::move(sharer));
        } catch (const boost::system::system_error& error) {
            failure = error.what(); // such as too many open files: what opened is kept
        }
    }
    if (!failure.empty()) {
        LogMessage(logging::debug) << "Discovery interface " << bound << ": " << 1 + sharers.size()
                                   << " of " << 1 + count << " sockets share the port: " << failure;
    }
    if (!sharers.empty() && !spreadArrivals(socket, 1 + sharers.size())) {
        LogMessage(logging::debug) << "Discovery interface " << bound
                                   << ": answers spread over the sockets by sender only";
    }
    for (std::size_t index = 0; index < sharers.size(); ++index) {
        awaitSharer(index);
    }
}

void MulticastDiscoveryInterface::awaitSharer(std::size_t index) {
    sharers[index].async_wait(udp::socket::wait_read, [self = shared_from_this(), index](
                                                          const boost::system::error_code& status) {
        if (status) {
            return; // closed
        }
        self->readWaiting(self->sharers[index]);
        self->scheduleParsing();
        self->awaitSharer(index);
    });
}

std::optional<std::uint64_t> MulticastDiscoveryInterface::kernelDrops() {
    if (!socket.is_open()) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> drops = kernelDropCount(socket);
    for (udp::socket& sharer : sharers) {
        const std::optional<std::uint64_t> more = kernelDropCount(sharer);
        if (!drops || !more) {
            return std::nullopt;
        }
        *drops += *more;
    }
    return drops;
}

boost::system::error_code MulticastDiscoveryInterface::sendTo(const asio::ip::address& host,
                                                              std::uint16_t port) {
    boost::system::error_code error;
    socket.send_to(asio::buffer(serializeDiscoveryRequest(*request)), udp::endpoint(host, port), 0,
                   error);
    return error;
}

void MulticastDiscoveryInterface::close() {
    socket.close();
    for (udp::socket& sharer : sharers) {
        boost::system::error_code ignored;
        sharer.close(ignored);
    }
}

void MulticastDiscoveryInterface::abandon() noexcept {
    answerObserver = nullptr;
    unparsed.clear(); // ends the parsing handlers at their next turn
    boost::system::error_code ignored;
    socket.close(ignored);
    for (udp::socket& sharer : sharers) {
        sharer.close(ignored);
    }
}

bool MulticastDiscoveryInterface::isLoopback() const {
    return isLoopbackAddress(localEndpoint.address());
}

void MulticastDiscoveryInterface::processAnswers() {
    std::list<DeviceInfo> devices;
    std::list<ServerInfo> servers;
    for (AnswerRecords& records : answers) {
        devices.splice(devices.end(), records.devices);
        servers.splice(servers.end(), records.servers);
    }
    answers.clear();
    deviceList = std::move(devices);
    serverList = std::move(servers);
}

void MulticastDiscoveryInterface::setAnswerObserver(
    std::function<void(const std::list<ServerInfo>&)> observer) {
    answerObserver = std::move(observer);
}

void MulticastDiscoveryInterface::startReceive() {
    receiving = true;
    socket.async_receive_from(
        asio::buffer(receiveBuffer), senderEndpoint,
        [self = shared_from_this()](const boost::system::error_code& status, std::size_t bytes) {
            self->onReceive(status, bytes);
        });
}

namespace {

// What a failed receive means for the socket: a datagram to skip, or the end of listening.
enum class ReceiveFailure { skipped, fatal };

ReceiveFailure classifyReceiveFailure(const boost::system::error_code& status) {
    namespace error = asio::error;
    // Windows answers an earlier send's ICMP port unreachable by failing a receive with
    // "connection reset" or "refused": that costs one receive, not the socket.
    if (status == error::connection_reset || status == error::connection_refused ||
        status == error::network_reset) {
        return ReceiveFailure::skipped;
    }
    // Closed (operation aborted) or an error that would repeat on every receive.
    return ReceiveFailure::fatal;
}

// Windows may complete the receive of a datagram longer than the buffer with "message
// too long" (Boost 1.74 turns that into success with the buffer's size): its start is in
// the buffer, the rest dropped, so it is a datagram that filled the buffer.
bool filledTheBuffer(const boost::system::error_code& status) {
    return status == asio::error::message_size;
}

} // namespace

bool MulticastDiscoveryInterface::skipFailedReceive(const boost::system::error_code& status) {
    return classifyReceiveFailure(status) == ReceiveFailure::skipped && socket.is_open();
}

void MulticastDiscoveryInterface::onReceive(const boost::system::error_code& status,
                                            std::size_t bytes) {
    receiving = false;
    if (filledTheBuffer(status)) {
        bytes = receiveBuffer.size();
    } else if (status) {
        if (skipFailedReceive(status)) {
            startReceive();
        }
        return;
    }
    // The completed datagram came first; what waits behind it is read before the next
    // receive can take any of it.
    take(std::string_view(receiveBuffer.data(), bytes), senderEndpoint);
    readWaiting(socket);
    scheduleParsing();
    startReceive();
}

void MulticastDiscoveryInterface::readWaiting(udp::socket& from) {
    DatagramBatch& batch = readBatch();
    for (std::size_t read = 0; read < maxReadsAtOnce;) {
        boost::system::error_code error;
        const std::size_t count = readWaitingDatagrams(from, batch, error);
        if (error) {
            if (error != asio::error::would_block && skipFailedReceive(error)) {
                ++read;
                continue;
            }
            break; // nothing waiting, closed, or an error the next receive reports
        }
        for (std::size_t i = 0; i < count; ++i) {
            take(batch.payload(i), batch.sender(i));
        }
        read += count;
    }
}

DatagramBatch& MulticastDiscoveryInterface::readBatch() {
    if (searchShared != nullptr) {
        return searchShared->batch;
    }
    if (!ownBatch) {
        ownBatch = std::make_unique<DatagramBatch>(receiveBuffer.size());
    }
    return *ownBatch;
}

bool MulticastDiscoveryInterface::datagramsWaiting() const {
    // The size of the next datagram: an empty one goes unseen, which only lets parsing
    // go first.
    const auto waiting = [](const udp::socket& from) {
        boost::system::error_code error;
        const std::size_t bytes = from.available(error);
        return !error && bytes > 0;
    };
    // The socket's own datagrams wait for its pending receive; without one nothing would
    // read them. A sharer is read whenever datagrams wait.
    return (receiving && waiting(socket)) || std::any_of(sharers.begin(), sharers.end(), waiting);
}

bool MulticastDiscoveryInterface::searchDatagramsWaiting() const {
    if (searchShared == nullptr) {
        return datagramsWaiting();
    }
    const auto& sockets = searchShared->sockets;
    return std::any_of(sockets.begin(), sockets.end(),
                       [](const auto& other) { return other->datagramsWaiting(); });
}

std::size_t* MulticastDiscoveryInterface::searchRecordsLeft() const {
    return searchShared == nullptr ? nullptr : &searchShared->recordsLeft;
}

void MulticastDiscoveryInterface::take(std::string_view data, const udp::endpoint& from) {
    ++receptionCounts.received;
    if (data.empty()) {
        return;
    }
    // No answer is longer than receiveBufferSize; a longer datagram is kept as far as
    // that and handled as any other: a whole answer with a line feed after it still
    // counts, one cut inside its JSON does not parse.
    if (data.size() > receiveBufferSize) {
        ++receptionCounts.cut;
        data = data.substr(0, receiveBufferSize);
    }
    // A datagram that does not begin with "{" cannot be an answer. It is skipped and
    // reception goes on, so one stray datagram cannot hide the answers behind it.
    if (data.front() != '{') {
        ++receptionCounts.notJson;
        return;
    }
    const std::string_view payload = data;
    std::string sender = from.address().to_string();
    if (answerBudget.admit(payload, sender, searchRecordsLeft())) {
        unparsed.push_back(ReceivedAnswer{std::move(sender), std::string(payload)});
    }
}

void MulticastDiscoveryInterface::scheduleParsing() {
    if (parsingScheduled || unparsed.empty()) {
        return;
    }
    parsingScheduled = true;
    // Reading comes first: a datagram is parsed only when none waits in a socket's
    // kernel buffer, which a burst of answers would otherwise overflow while parsing
    // goes on. The waiting datagrams are left to their sockets' own receives.
    asio::post(socket.get_executor(), [self = shared_from_this()] {
        self->parsingScheduled = false;
        if (!self->searchDatagramsWaiting()) {
            self->parseOne();
        }
        self->scheduleParsing();
    });
}

bool MulticastDiscoveryInterface::refusedUnparsed(const ReceivedAnswer& received) {
    // Every record is a JSON value of its own, which starts at a byte of its own: while the
    // allowance holds as many records as the datagram has bytes, it cannot be exceeded.
    const std::size_t left = answerBudget.recordsLeft(searchRecordsLeft());
    if (left >= received.payload.size()) {
        return false;
    }
    // A flood of answers that each carry more records than are left would otherwise cost
    // a whole parse apiece, all of it thrown away. What the scan is unsure of is parsed.
    const auto records = scanAnswerRecordCount(received.payload, *request);
    if (!records || *records <= left) {
        return false;
    }
    // The same bookkeeping as for a parsed answer whose records do not fit.
    answerBudget.admitRecords(*records, searchRecordsLeft());
    return true;
}

void MulticastDiscoveryInterface::parseOne() {
    if (unparsed.empty()) {
        return;
    }
    const ReceivedAnswer received = std::move(unparsed.front());
    unparsed.pop_front();
    if (refusedUnparsed(received)) {
        return;
    }
    AnswerRecords records;
    switch (processAnswer(received, *request, records)) {
    case AnswerVerdict::notJson:
        ++receptionCounts.notJson;
        return;
    case AnswerVerdict::notAnAnswer:
        ++receptionCounts.notAnAnswer;
        return;
    case AnswerVerdict::otherRequest:
        ++receptionCounts.otherRequest;
        return;
    case AnswerVerdict::accepted:
        break;
    }
    if (!answerBudget.admitRecords(records.recordCount(), searchRecordsLeft())) {
        return;
    }
    ++receptionCounts.accepted;
    if (records.version != discoveryProtocolVersion) {
        ++receptionCounts.otherVersion;
    }
    answers.push_front(std::move(records));
    if (answerObserver) {
        answerObserver(answers.front().servers);
    }
}

} // namespace velmor
