#include "discovery/datagram_read.h"

#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <boost/asio/error.hpp>

namespace velmor {

std::size_t readWaitingDatagrams(boost::asio::ip::udp::socket& socket, DatagramBatch& batch,
                                 boost::system::error_code& error) {
    std::array<mmsghdr, DatagramBatch::slots> headers{};
    std::array<iovec, DatagramBatch::slots> vectors{};
    std::array<sockaddr_storage, DatagramBatch::slots> sources{};
    for (std::size_t i = 0; i < DatagramBatch::slots; ++i) {
        vectors[i] = {batch.slot(i), batch.slotBytes()};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_name = &sources[i];
        headers[i].msg_hdr.msg_namelen = sizeof(sources[i]);
    }
    // One system call for a whole batch: a burst of answers arrives faster than a call
    // per datagram would read it. The kernel fills a slot with the start of a longer
    // datagram and gives the slot's size.
    const int read = ::recvmmsg(socket.native_handle(), headers.data(),
                                static_cast<unsigned>(headers.size()), MSG_DONTWAIT, nullptr);
    if (read <= 0) {
        batch.setCount(0);
        const int code = read == 0 ? EAGAIN : errno;
        error.assign(code == EWOULDBLOCK ? EAGAIN : code,
                     boost::asio::error::get_system_category());
        return 0;
    }
    error.clear();
    const auto count = static_cast<std::size_t>(read);
    for (std::size_t i = 0; i < count; ++i) {
        boost::asio::ip::udp::endpoint from;
        const std::size_t nameLength = headers[i].msg_hdr.msg_namelen;
        if (nameLength <= from.capacity()) {
            std::memcpy(from.data(), &sources[i], nameLength);
            from.resize(nameLength);
        }
        batch.setFilled(i, headers[i].msg_len, from);
    }
    batch.setCount(count);
    return count;
}

namespace {

std::optional<std::size_t> grantedReceiveBuffer(int descriptor) {
    int bytes = 0;
    socklen_t length = sizeof(bytes);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0) {
        return std::nullopt;
    }
    // Linux reports twice what it grants: the other half is its bookkeeping.
    return static_cast<std::size_t>(bytes) / 2;
}

} // namespace

std::optional<std::size_t> askReceiveBuffer(boost::asio::ip::udp::socket& socket, int bytes,
                                            int ceiling) {
    const bool capped = ceiling > 0 && ceiling < bytes;
    socket.set_option(boost::asio::socket_base::receive_buffer_size(capped ? ceiling : bytes));
    const int descriptor = socket.native_handle();
    std::optional<std::size_t> granted = grantedReceiveBuffer(descriptor);
    if (!capped && granted && *granted < static_cast<std::size_t>(bytes)) {
        // A privileged program (a lab PC's service) may pass the system's ceiling; for
        // any other the refusal leaves the capped buffer as it is.
        if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) == 0) {
            granted = grantedReceiveBuffer(descriptor);
        }
    }
    return granted;
}

bool allowPortSharing(boost::asio::ip::udp::socket& socket) {
    const int on = 1;
    return ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) == 0;
}

bool spreadArrivals(boost::asio::ip::udp::socket& member, std::size_t sockets) {
    // The sockets' index in their group, drawn anew for each datagram: a burst from one
    // sender fills all the buffers alike.
    std::array<sock_filter, 3> code{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_RANDOM)),
        BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, static_cast<std::uint32_t>(sockets)),
        BPF_STMT(BPF_RET | BPF_A, 0),
    }};
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    return sockets > 0 && ::setsockopt(member.native_handle(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF,
                                       &program, sizeof(program)) == 0;
}

std::optional<std::uint64_t> kernelDropCount(boost::asio::ip::udp::socket& socket) {
    // The socket's drop counter, the one SO_RXQ_OVFL attaches to each datagram, read
    // at once: so the drops after the last datagram read count as well.
    std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
    socklen_t length = sizeof(memory);
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_MEMINFO, memory.data(), &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof(std::uint32_t)) {
        return std::nullopt;
    }
    return memory[SK_MEMINFO_DROPS];
}

} // namespace velmor
