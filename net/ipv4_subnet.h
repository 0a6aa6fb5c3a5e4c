// An IPv4 subnet in CIDR form ("10.20.0.0/24") that a search sweeps by unicast: which of
// its addresses are asked, and how large a subnet may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct Ipv4Subnet {
    std::uint32_t network = 0; // in host byte order, the host bits zero
    int prefixLength = 32;

    // "10.20.0.0/24".
    std::string text() const;
    // The addresses a sweep asks: every address of a /31 or /32; of a wider subnet all
    // but the network and the broadcast address, which are no instrument's.
    std::uint32_t hostCount() const;
    // The `index`th of those in ascending order; `index` is below hostCount().
    std::uint32_t host(std::uint32_t index) const;

    friend bool operator==(const Ipv4Subnet&, const Ipv4Subnet&) = default;
};

// A sweep sends one datagram per address and port: a /22 (1,022 addresses) is the most
// that leaves within the first half second of a search at the sweep's pace, and wider
// subnets are more often typing errors than labs.
inline constexpr int widestSweepPrefix = 22;

struct SubnetParse {
    std::optional<Ipv4Subnet> subnet;
    std::string error; // when there is none: what is wrong, in one line
};

// Whether `text` is meant as a subnet rather than a host: it holds a "/".
bool isSubnetText(std::string_view text);

// Reads "A.B.C.D/N": a dotted quad (as isDottedQuad takes it) and a prefix length from 0
// to 32 in decimal without leading zeros. Host bits are cleared ("10.20.0.17/24" is
// 10.20.0.0/24). A prefix shorter than widestSweepPrefix is refused with a message that
// names the limit.
SubnetParse parseSweepSubnet(std::string_view text);

// "10.20.0.1" for 0x0A140001.
std::string ipv4Text(std::uint32_t address);

} // namespace velmor
