/*
 * Parses CIDR text into a subnet a sweep can step through and prints addresses back as text.
 * parseSweepSubnet splits at the first "/", checks the address with isDottedQuad and the prefix
 * with prefixLengthOf, clears the host bits with prefixMask, and refuses prefixes shorter than
 * widestSweepPrefix. hostCount and host then enumerate the addresses asked, in ascending order;
 * ipv4Text and text turn values back into strings.
 */
#include "net/ipv4_subnet.h"

#include "net/host_lookup.h"

namespace velmor {

namespace {

std::uint32_t prefixMask(int prefixLength) {
    // Zero is a special case because shifting a 32-bit value by 32 is undefined. For example, 24
    // gives 0xFFFFFF00.
    return prefixLength == 0 ? 0U : ~0U << (32 - prefixLength);
}

// The 32-bit value of a dotted quad that isDottedQuad accepted.
std::uint32_t dottedQuadValue(std::string_view text) {
    std::uint32_t value = 0;
    std::uint32_t part = 0;
    for (const char c : text) {
        if (c == '.') {
            value = value << 8 | part;
            part = 0;
        } else {
            part = part * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    return value << 8 | part;
}

std::optional<int> prefixLengthOf(std::string_view digits) {
    // One or two digits with no leading zero: "0" passes, "07" is refused, and "33" is refused by
    // the range check below.
    if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 32 ? std::optional<int>(value) : std::nullopt;
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

} // namespace

std::string Ipv4Subnet::text() const {
    return ipv4Text(network) + "/" + std::to_string(prefixLength);
}

std::uint32_t Ipv4Subnet::hostCount() const {
    // Computed in 64 bits so that a /0, which is 1 << 32, does not overflow.
    const std::uint64_t size = std::uint64_t{1} << (32 - prefixLength);
    // A /31 keeps both of its 2 addresses and a /32 its single one. Wider subnets drop the network
    // and broadcast addresses: a /24 gives 254 and a /22 gives 1022.
    return static_cast<std::uint32_t>(prefixLength >= 31 ? size : size - 2);
}

std::uint32_t Ipv4Subnet::host(std::uint32_t index) const {
    return network + index + (prefixLength >= 31 ? 0U : 1U);
}

bool isSubnetText(std::string_view text) {
    return text.find('/') != std::string_view::npos;
}

SubnetParse parseSweepSubnet(std::string_view text) {
    // Without a slash, `address` is the whole text and the prefix stays empty, so the error below
    // is returned.
    const std::size_t slash = text.find('/');
    const std::string address(text.substr(0, slash));
    const auto prefixLength =
        slash == std::string_view::npos ? std::nullopt : prefixLengthOf(text.substr(slash + 1));
    if (!prefixLength || !isDottedQuad(address)) {
        return {std::nullopt, quoted(text) + " is neither an IPv4 address nor a subnet such as "
                                             "10.20.0.0/24"};
    }
    Ipv4Subnet subnet{dottedQuadValue(address) & prefixMask(*prefixLength), *prefixLength};
    if (*prefixLength < widestSweepPrefix) {
        // Built only so the message can quote how many addresses the widest accepted subnet holds.
        const Ipv4Subnet widest{0, widestSweepPrefix};
        return {std::nullopt, "subnet " + quoted(text) + " is too large to sweep: at most a /" +
                                  std::to_string(widestSweepPrefix) + " (" +
                                  std::to_string(widest.hostCount()) +
                                  " addresses) is asked; give its parts one by one"};
    }
    return {subnet, {}};
}

std::string ipv4Text(std::uint32_t address) {
    // The top byte needs no mask, because a right shift by 24 leaves only 8 bits.
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace velmor
