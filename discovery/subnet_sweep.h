// The subnet sweeps of one search: the request goes by unicast to every host address of
// each subnet, at a steady pace, from sockets of the sweep's own that hear the answers as
// any unicast socket does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "discovery/search_statistics.h"
#include "net/ipv4_subnet.h"

namespace velmor {

class MulticastDiscoveryInterface;

// The pace: 64 datagrams every 10 ms, the first ones at once. A /22 on both ports
// (2,044 datagrams) has then left after about 320 ms, well within the first 500 ms of a
// search, and no burst is large enough to fill a router's or an instrument's queue.
inline constexpr std::chrono::milliseconds sweepTick{10};
inline constexpr std::size_t sweepDatagramsPerTick = 64;
// A tick that comes late catches up, but with no more than this at once.
inline constexpr std::size_t sweepLargestBurst = 2 * sweepDatagramsPerTick;

// How many of `total` datagrams are due `elapsed` after the sweep started.
std::size_t sweepDatagramsDue(std::chrono::steady_clock::duration elapsed, std::size_t total);
// How many to send now, `sent` having gone: the ones due, at most sweepLargestBurst.
std::size_t sweepBatch(std::chrono::steady_clock::duration elapsed, std::size_t sent,
                       std::size_t total);

// One socket per port asks at most this many addresses. On the local link a datagram to
// an address whose hardware address is still being resolved stays charged to the
// socket's send buffer for up to 3 s (on Linux about 800 bytes each of a default 208 KiB),
// and a socket asking a whole /22 would stall after some 250 addresses.
inline constexpr std::uint32_t sweepAddressesPerSocket = 128;

// A run of a subnet's host addresses that one socket per port asks: numbers `first` to
// `end` (not included) in Ipv4Subnet::host() terms.
struct SweepPart {
    std::uint32_t first = 0;
    std::uint32_t end = 0;

    friend bool operator==(const SweepPart&, const SweepPart&) = default;
};

// `subnet` cut into parts of sweepAddressesPerSocket addresses, the last one shorter.
std::vector<SweepPart> sweepParts(const Ipv4Subnet& subnet);

// How a socket's destination reads in the search's report: the subnet when one part
// covers it, otherwise the part's first and last address ("10.20.0.1-10.20.0.128").
std::string sweepPartText(const Ipv4Subnet& subnet, const SweepPart& part);

class SubnetSweep : public std::enable_shared_from_this<SubnetSweep> {
public:
    // `reports` gets one entry per subnet; it is not owned and must outlive the handlers.
    SubnetSweep(boost::asio::io_context& ioContext, std::vector<SweepReport>& reports);

    // Adds a subnet with its report; gives its number for addSocket.
    std::size_t addSubnet(const Ipv4Subnet& subnet);
    // A socket that has sent the request to the first address of `part` of subnet
    // `subnet` at `port`, or failed to; the sweep asks the part's other addresses from it.
    void addSocket(std::size_t subnet, const SweepPart& part,
                   std::shared_ptr<MulticastDiscoveryInterface> socket, std::uint16_t port);
    // Sends what is due and waits for the next tick. The sweep holds its sockets until
    // it has sent all or finds a socket closed, and a waiting tick holds the sweep, so
    // that the search's drain waits for the last tick.
    void start();
    // Sends nothing more and lets the sockets go; a waiting tick completes at once.
    void cancel() noexcept;
    // After processAnswers() on `socket`: counts the addresses whose answers it kept, if
    // it is one of the sweep's.
    void countAnswers(MulticastDiscoveryInterface& socket);

private:
    using Clock = std::chrono::steady_clock;
    struct Sender {
        std::shared_ptr<MulticastDiscoveryInterface> socket;
        std::uint16_t port = 0;
    };
    struct Part {
        std::size_t subnet = 0;
        SweepPart hosts;
        std::vector<Sender> senders; // until the sweep ends
    };
    struct Subnet {
        Ipv4Subnet subnet;
        std::vector<const MulticastDiscoveryInterface*> sockets; // for good
        std::uint32_t lastAsked = 0; // counted in `asked` once per address
        bool anyAsked = false;
        std::set<std::string> answered;
    };

    void tick();
    // Sends the datagrams due; false when none is left to send or the search has ended.
    bool sendDue();
    // Moves the cursor onto the next datagram to send; false when none is left.
    bool findNext();
    // Sends the datagram at the cursor and moves past it; false when the socket's send
    // buffer is full, so that it goes at a later tick.
    bool sendNext();
    void countSend(std::size_t subnet, std::uint32_t host, const std::string& error);
    void release() noexcept;

    boost::asio::steady_timer timer;
    std::vector<SweepReport>& reports;
    const std::size_t firstReport; // subnet i reports into reports[firstReport + i]
    std::vector<Subnet> subnets;
    std::vector<Part> parts;
    Clock::time_point started;
    std::size_t total = 0; // datagrams after those to each part's first address
    std::size_t sent = 0;
    bool cancelled = false;
    bool ticking = false; // a tick waits
    // The next datagram: part, host address number, sender.
    std::size_t partAt = 0;
    std::uint32_t hostAt = 0;
    std::size_t senderAt = 0;
};

} // namespace velmor
