// Reading the datagrams that already wait in a UDP socket, many at once where the system
// allows it, and what the system tells about the socket's receive buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

namespace velmor {

// Room for a number of datagrams read in one go, each with its sender. A slot one byte
// longer than the longest datagram kept shows a longer datagram as such.
class DatagramBatch {
public:
    // A burst is read this many datagrams a call: enough to make the system call's cost
    // small beside the copying, few enough (with 4 KiB slots) to stay in the caches.
    static constexpr std::size_t slots = 32;

    explicit DatagramBatch(std::size_t slotBytes)
        : slotSize(slotBytes), storage(slots * slotBytes), lengths(slots), senders(slots) {}

    std::size_t slotBytes() const { return slotSize; }
    // What the last read filled: `count()` datagrams, each at most slotBytes() long.
    std::size_t count() const { return filled; }
    std::string_view payload(std::size_t index) const {
        return {storage.data() + index * slotSize, lengths[index]};
    }
    const boost::asio::ip::udp::endpoint& sender(std::size_t index) const { return senders[index]; }

    // For the platform's reader only.
    char* slot(std::size_t index) { return storage.data() + index * slotSize; }
    void setFilled(std::size_t index, std::size_t length,
                   const boost::asio::ip::udp::endpoint& from) {
        lengths[index] = length < slotSize ? length : slotSize;
        senders[index] = from;
    }
    void setCount(std::size_t count) { filled = count; }

private:
    std::size_t slotSize;
    std::vector<char> storage;
    std::vector<std::size_t> lengths;
    std::vector<boost::asio::ip::udp::endpoint> senders;
    std::size_t filled = 0;
};

// Reads what waits in `socket`, which is in non-blocking mode, into `batch` without
// waiting: up to DatagramBatch::slots datagrams. A datagram longer than a slot fills the
// slot with its start. Gives the number read; when none was read `error` tells why:
// would_block when nothing waits.
std::size_t readWaitingDatagrams(boost::asio::ip::udp::socket& socket, DatagramBatch& batch,
                                 boost::system::error_code& error);

// Asks the system for a receive buffer of `bytes` for `socket` and gives what it
// granted, or nothing when that cannot be read back. Linux caps the ask at
// net.core.rmem_max unless the program may pass it (CAP_NET_ADMIN). A `ceiling` above 0
// emulates a system that grants no more than that to a program without the privilege:
// no more is asked. Raises boost::system::system_error for "set_option" when the ask
// itself fails.
std::optional<std::size_t> askReceiveBuffer(boost::asio::ip::udp::socket& socket, int bytes,
                                            int ceiling = 0);

// Where a receive buffer is capped below what a burst needs, several sockets bound to one
// address and port share what arrives there, each with a buffer of its own: the request
// leaves from one of them and the answers spread over all. Gives how many sockets make
// up `asked` bytes of buffer from sockets granted `granted` each, 1 when one is enough
// (or what was granted is unknown), at most `maxSharingSockets`.
inline constexpr std::size_t maxSharingSockets = 16;
constexpr std::size_t sharingSocketsFor(std::size_t asked, std::optional<std::size_t> granted) {
    if (!granted || *granted >= asked || *granted == 0) {
        return 1;
    }
    const std::size_t needed = (asked + *granted - 1) / *granted;
    return needed < maxSharingSockets ? needed : maxSharingSockets;
}

// Lets other sockets of this program bind to the address and port `socket` is bound to
// and share what arrives there. False where the system cannot share a port's datagrams
// between sockets (Windows), or when it refuses.
bool allowPortSharing(boost::asio::ip::udp::socket& socket);

// Spreads the datagrams that arrive at `member`'s port evenly, at random, over the
// `sockets` sockets bound there with allowPortSharing (without it the system picks by
// sender, which leaves one sender's burst to one socket). False when the system refuses.
bool spreadArrivals(boost::asio::ip::udp::socket& member, std::size_t sockets);

// How many datagrams the system dropped for `socket` since it was opened because its
// receive buffer was full. Empty where the system does not tell.
std::optional<std::uint64_t> kernelDropCount(boost::asio::ip::udp::socket& socket);

} // namespace velmor
