// The discovery protocol's fixed facts, each written once: where requests go, how long a
// datagram may be, and the member names of its messages, server objects and device
// objects. The finder's readers, rbfind's JSON, the engine and rbsim take them from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmor {

// Requests go to this group from every address but loopback ...
inline constexpr const char* discoveryMulticastGroup = "239.253.1.1";
// ... and to this address from a loopback address.
inline constexpr const char* discoveryLoopbackDestination = "127.0.0.1";
// Data servers listen on both ports; every request goes to each.
inline constexpr std::array<std::uint16_t, 2> discoveryPortNumbers{8017, 8018};
// No answer is longer: a server splits its servers over datagrams of at most this size,
// and the finder reads no more of one.
inline constexpr std::size_t maxDiscoveryDatagramBytes = 4096;

// Members of a request or answer object.
struct MessageMember {
    static constexpr const char* request = "request";
    static constexpr const char* version = "version";
    static constexpr const char* id = "id";
    static constexpr const char* minDiscoveryVersion = "minDiscoveryVersion";
    static constexpr const char* devices = "devices";
    static constexpr const char* servers = "servers";
};

// Members of a server object.
struct ServerMember {
    static constexpr const char* uid = "uid";
    static constexpr const char* type = "type";
    static constexpr const char* addresses = "addresses";
    static constexpr const char* port = "port";
    static constexpr const char* apiVersion = "apiVersion";
    static constexpr const char* serverVersion = "serverVersion";
    static constexpr const char* minClientRev = "minClientRev";
    static constexpr const char* devices = "devices";
};

// Members of a device object.
struct DeviceMember {
    static constexpr const char* serial = "serial";
    static constexpr const char* type = "type";
    static constexpr const char* address = "address";
    static constexpr const char* interfaces = "interfaces";
    static constexpr const char* connected = "connected";
    static constexpr const char* connectedServerUid = "connectedServerUid";
    static constexpr const char* available = "available";
    static constexpr const char* owner = "owner";
    static constexpr const char* status = "status";
    static constexpr const char* statusFlags = "statusFlags";
    static constexpr const char* options = "options";
    static constexpr const char* firmwareRev = "firmwareRev";
    static constexpr const char* minServRev = "minServRev";
    static constexpr const char* kvComVersion = "kvComVersion";
    static constexpr const char* lastRefresh = "lastRefresh";
};

} // namespace velmor
