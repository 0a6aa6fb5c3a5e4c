/*
 * Checks how sweep targets are read: parseSweepSubnet takes CIDR text, clears its host bits and
 * yields a subnet that gives its normalised form and hands out host addresses by index, or else an
 * error. hostCount leaves out the network and broadcast addresses except for /31 and /32, which
 * keep all of theirs, and anything larger than a /22 is refused. lookUpHosts applies the same
 * rules to a list of targets.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/host_lookup.h"
#include "net/ipv4_subnet.h"

namespace velmor {
namespace {

struct SubnetCase {
    const char* text;
    const char* normalised; // "" when refused
    std::uint32_t hosts;
    const char* first;
    const char* last;
};

TEST(Ipv4Subnet, ReadsCidrAndAsksEveryHostAddress) {
    const std::vector<SubnetCase> cases = {
        {"10.20.0.0/24", "10.20.0.0/24", 254, "10.20.0.1", "10.20.0.254"},
        {"10.20.0.17/24", "10.20.0.0/24", 254, "10.20.0.1", "10.20.0.254"}, // host bits cleared
        {"10.20.7.255/22", "10.20.4.0/22", 1022, "10.20.4.1", "10.20.7.254"},
        {"192.168.1.8/30", "192.168.1.8/30", 2, "192.168.1.9", "192.168.1.10"},
        {"192.168.1.9/31", "192.168.1.8/31", 2, "192.168.1.8", "192.168.1.9"},
        {"255.255.255.255/32", "255.255.255.255/32", 1, "255.255.255.255", "255.255.255.255"},
        {"0.0.0.0/32", "0.0.0.0/32", 1, "0.0.0.0", "0.0.0.0"},
    };
    for (const SubnetCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SubnetParse parsed = parseSweepSubnet(c.text);
        ASSERT_TRUE(parsed.subnet) << parsed.error;
        EXPECT_EQ(parsed.error, "");
        const Ipv4Subnet& subnet = *parsed.subnet;
        EXPECT_EQ(subnet.text(), c.normalised);
        ASSERT_EQ(subnet.hostCount(), c.hosts);
        EXPECT_EQ(ipv4Text(subnet.host(0)), c.first);
        EXPECT_EQ(ipv4Text(subnet.host(subnet.hostCount() - 1)), c.last);
    }
}

TEST(Ipv4Subnet, RefusesWhatIsNoSubnetOrTooLargeToSweep) {
    // The malformed forms include a prefix with a leading zero, a sign, a blank or a letter, an
    // octet with a leading zero, and too few or too many parts.
    for (const char* bad : {"10.20.0.0/", "10.20.0.0/33", "10.20.0.0/024", "10.20.0.0/2a",
                            "10.20.0/24", "10.20.0.0.0/24", "/24", "lab/24", "10.20.0.0/24/1",
                            "010.20.0.0/24", "10.20.0.0/-1", "10.20.0.0/ 24"}) {
        const SubnetParse parsed = parseSweepSubnet(bad);
        EXPECT_FALSE(parsed.subnet) << bad;
        EXPECT_NE(parsed.error.find("neither an IPv4 address nor a subnet"), std::string::npos)
            << parsed.error;
    }
    for (const char* large : {"10.16.0.0/21", "10.0.0.0/8", "0.0.0.0/0"}) {
        const SubnetParse parsed = parseSweepSubnet(large);
        EXPECT_FALSE(parsed.subnet) << large;
        EXPECT_EQ(parsed.error, "subnet '" + std::string(large) +
                                    "' is too large to sweep: at most a /22 (1022 addresses) "
                                    "is asked; give its parts one by one");
    }
    EXPECT_FALSE(isSubnetText("10.20.0.1"));
    EXPECT_TRUE(isSubnetText("lab/24")); // meant as a subnet, refused as one
}

TEST(HostLookup, TakesSubnetsInTheirOneFormOnce) {
    const HostLookup lookup =
        lookUpHosts({"10.20.0.0/24", "10.20.0.5", "10.20.0.99/24", "10.21.0.0/32"});
    EXPECT_EQ(lookup.error, "");
    EXPECT_EQ(lookup.addresses,
              (std::vector<std::string>{"10.20.0.0/24", "10.20.0.5", "10.21.0.0/32"}));

    const HostLookup tooLarge = lookUpHosts({"10.20.0.5", "10.16.0.0/21", "10.20.0.6"});
    EXPECT_NE(tooLarge.error.find("at most a /22"), std::string::npos) << tooLarge.error;
}

} // namespace
} // namespace velmor
