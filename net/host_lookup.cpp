/*
 * Turns the texts given for unicast queries into IPv4 texts. Dotted quads pass through unchanged,
 * texts holding a "/" are parsed as sweep subnets and normalised, and any other text is resolved
 * through a synchronous Asio UDP resolver restricted to IPv4. The first text that fails stops the
 * lookup and sets the error, leaving in place the addresses gathered up to that point.
 * isDottedQuad is also what the subnet parser relies on to validate its address part.
 */
#include "net/host_lookup.h"

#include <algorithm>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "net/ipv4_subnet.h"

namespace velmor {

bool isDottedQuad(const std::string& text) {
    std::string_view rest = text;
    // The first three parts must end in a dot and the last must not: "1.2.3" fails at the third
    // part, and "1.2.3.4.5" fails at the fourth.
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = rest.find('.');
        const bool last = part == 3;
        if ((dot == std::string_view::npos) != last) {
            return false;
        }
        const std::string_view digits = rest.substr(0, dot);
        // An empty part, more than three digits, or a leading zero is refused: "0" passes but "01"
        // does not. The three-digit cap keeps `value` at most 999, so the sum cannot overflow.
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0')) {
            return false;
        }
        int value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        // "256" passes the digit checks but is refused here.
        if (value > 255) {
            return false;
        }
        rest = last ? std::string_view() : rest.substr(dot + 1);
    }
    return true;
}

bool needsNoResolver(const std::string& host) {
    return isSubnetText(host) || isDottedQuad(host);
}

HostLookup lookUpHosts(const std::vector<std::string>& hosts) {
    namespace asio = boost::asio;
    HostLookup lookup;
    asio::io_context io;
    asio::ip::udp::resolver resolver(io);
    for (const std::string& host : hosts) {
        std::string address = host;
        // The subnet test comes first, because a text holding "/" can never be a dotted quad.
        if (isSubnetText(host)) {
            const SubnetParse subnet = parseSweepSubnet(host);
            if (!subnet.subnet) {
                lookup.error = subnet.error;
                return lookup;
            }
            address = subnet.subnet->text();
        } else if (!isDottedQuad(host)) {
            boost::system::error_code error;
            // The error_code overload reports failure instead of throwing; with an empty service
            // string, only addresses are resolved.
            const auto results = resolver.resolve(asio::ip::udp::v4(), host, "", error);
            if (error || results.empty()) {
                lookup.error = "cannot resolve host '" + host + "'" +
                               (error ? ": " + error.message() : std::string());
                return lookup;
            }
            address = results.begin()->endpoint().address().to_string();
        }
        // A linear search keeps the first occurrence of each address, in the order the hosts were
        // given.
        if (std::find(lookup.addresses.begin(), lookup.addresses.end(), address) ==
            lookup.addresses.end()) {
            lookup.addresses.push_back(std::move(address));
        }
    }
    return lookup;
}

} // namespace velmor
