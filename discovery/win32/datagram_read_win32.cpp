#include "discovery/datagram_read.h"

#include <winsock2.h>

#include <boost/asio/error.hpp>

namespace velmor {

std::size_t readWaitingDatagrams(boost::asio::ip::udp::socket& socket, DatagramBatch& batch,
                                 boost::system::error_code& error) {
    std::size_t count = 0;
    error.clear();
    for (; count < DatagramBatch::slots; ++count) {
        // Not through Asio: it takes the "message too long" of a datagram longer than the
        // slot for success, with a length that Windows need not set (Wine leaves it 0).
        boost::asio::ip::udp::endpoint from;
        int senderLength = static_cast<int>(from.capacity());
        const int length =
            ::recvfrom(socket.native_handle(), batch.slot(count),
                       static_cast<int>(batch.slotBytes()), 0, from.data(), &senderLength);
        const int code = length == SOCKET_ERROR ? ::WSAGetLastError() : 0;
        if (code != 0 && code != WSAEMSGSIZE) {
            if (count == 0) {
                error.assign(code, boost::asio::error::get_system_category());
            }
            break;
        }
        from.resize(static_cast<std::size_t>(senderLength));
        batch.setFilled(count,
                        code == WSAEMSGSIZE ? batch.slotBytes() : static_cast<std::size_t>(length),
                        from);
    }
    batch.setCount(count);
    return count;
}

std::optional<std::size_t> askReceiveBuffer(boost::asio::ip::udp::socket& socket, int bytes,
                                            int ceiling) {
    socket.set_option(boost::asio::socket_base::receive_buffer_size(
        ceiling > 0 && ceiling < bytes ? ceiling : bytes));
    int granted = 0;
    int length = sizeof(granted);
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<char*>(&granted), &length) != 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(granted);
}

// Windows grants the buffer a burst needs: its sockets never share a port.
bool allowPortSharing(boost::asio::ip::udp::socket&) {
    return false;
}

bool spreadArrivals(boost::asio::ip::udp::socket&, std::size_t) {
    return false;
}

std::optional<std::uint64_t> kernelDropCount(boost::asio::ip::udp::socket&) {
    return std::nullopt; // Windows keeps no count of a socket's dropped datagrams
}

} // namespace velmor
