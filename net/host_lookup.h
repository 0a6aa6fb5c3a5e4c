// The hosts asked by unicast (rbfind --host, the window's "Ask a host..."), resolved once
// when they are given.
#pragma once

#include <string>
#include <vector>

namespace velmor {

struct HostLookup {
    // IPv4 texts and subnets ("10.20.0.0/24"), without repeats, in the order given
    std::vector<std::string> addresses;
    // the first name that did not resolve or subnet that cannot be swept, in one line
    std::string error;
};

// True when `text` is an IPv4 address in dotted-quad form without leading zeros.
bool isDottedQuad(const std::string& text);

// True when lookUpHosts() answers for `host` without the resolver: an IPv4 literal or a
// subnet.
bool needsNoResolver(const std::string& host);

// IPv4 literals are taken as they are; a name becomes the first IPv4 address the
// system's resolver gives for it. A text with a "/" is a subnet to sweep, kept in the
// form Ipv4Subnet::text() gives (parseSweepSubnet says which are taken).
HostLookup lookUpHosts(const std::vector<std::string>& hosts);

} // namespace velmor
