// The Linux adapter source against real links, each case in a network namespace of its
// own so that nothing leaves this machine.
#if defined(__linux__)

#include "net/local_addresses.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <net/if.h>

#include "support/netns.h"

namespace velmor {
namespace {

using testing::inNewNetworkNamespace;
using testing::runCommand;
using testing::waitForLinkRunning;
using Kind = AddressKind;

// Creates the v0/v1 veth pair; the cases use its single command as vethPair[0].
const std::vector<std::string> vethPair = {"ip link add v0 type veth peer name v1"};

struct NamespaceCase {
    const char* name;
    std::vector<std::string> commands;
    std::vector<std::string> runningLinks; // waited for before enumerating
    // Both go straight to enumerateLocalAddresses; across the cases, mask 14 instead of 15 drops
    // the loopback kind, flag 0x10 lets loopback through and 0x02 adds IPv6 addresses.
    std::uint32_t kindMask;
    std::uint32_t flags;
    std::vector<LocalAddress> expected;
};

void PrintTo(const NamespaceCase& c, std::ostream* out) {
    *out << c.name;
}

class InNamespace : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(InNamespace, EnumeratesLinksThatAreUp) {
    const NamespaceCase& c = GetParam();
    // The namespace starts with loopback down, so each case brings up exactly the links it lists,
    // and LoopbackDown, which runs no command at all, gets nothing.
    inNewNetworkNamespace(
        [&c] {
            for (const std::string& command : c.commands) {
                runCommand(command);
            }
            for (const std::string& link : c.runningLinks) {
                waitForLinkRunning(link);
            }
            EXPECT_EQ(enumerateLocalAddresses(c.kindMask, c.flags), c.expected);
        },
        {.loopbackUp = false});
}

INSTANTIATE_TEST_SUITE_P(
    LocalAddressesLinux, InNamespace,
    ::testing::Values(
        NamespaceCase{
            "LoopbackOnly", {"ip link set lo up"}, {}, 15, 0x11, {{Kind::loopback, "127.0.0.1"}}},
        NamespaceCase{"LoopbackWithoutIncludeLoopback", {"ip link set lo up"}, {}, 15, 0x01, {}},
        NamespaceCase{"LoopbackMaskedOut", {"ip link set lo up"}, {}, 14, 0x11, {}},
        NamespaceCase{"LoopbackDown", {}, {}, 15, 0x13, {}},
        NamespaceCase{"VethPairUp",
                      {"ip link set lo up", vethPair[0], "ip addr add 192.168.1.3/24 dev v1",
                       "ip addr add 10.0.0.5/24 dev v0", "ip addr add 192.168.1.20/24 dev v0",
                       "ip addr add 10.0.0.5/24 dev v1", "ip link set v0 up", "ip link set v1 up"},
                      {"v0", "v1"},
                      15,
                      0x11,
                      {{Kind::loopback, "127.0.0.1"},
                       {Kind::other, "10.0.0.5"},
                       {Kind::other, "192.168.1.20"},
                       {Kind::other, "192.168.1.3"}}},
        NamespaceCase{"VethPairOneEndDown",
                      {"ip link set lo up", vethPair[0], "ip addr add 10.0.0.5/24 dev v0",
                       "ip addr add 10.0.0.6/24 dev v1", "ip link set v0 up"},
                      {},
                      15,
                      0x11,
                      {{Kind::loopback, "127.0.0.1"}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Only IPv6 addresses that are ready for use should be listed: 2001:db8::7, with a preferred
// lifetime of 0, and 2001:db8::6, still tentative on v1, are left out, and the link-local fe80::5
// carries v0's interface index as its scope.
TEST(LocalAddressesLinux, Ipv6SkipsTransientAndScopesLinkLocal) {
    inNewNetworkNamespace([] {
        for (const char* command : {
                 "ip link add v0 type veth peer name v1",
                 // No automatic link-local addresses: the test adds its own.
                 "ip link set v0 addrgenmode none",
                 "ip link set v1 addrgenmode none",
                 "ip link set v0 up",
                 "ip link set v1 up",
                 "ip addr add 10.0.0.5/24 dev v0",
                 "ip addr add 2001:db8::5/64 dev v0 nodad",
                 "ip addr add fe80::5/64 dev v0 nodad",
                 "ip addr add 2001:db8::7/64 dev v0 nodad valid_lft forever preferred_lft 0",
                 // Duplicate detection on v1 then takes at least 30 s: tentative throughout.
                 "ip ntable change name ndisc_cache dev v1 retrans 30000",
             }) {
            runCommand(command);
        }
        // Waits for both ends, since a veth end only runs once its peer is up.
        waitForLinkRunning("v0");
        waitForLinkRunning("v1");
        // Added only after both links run, so duplicate detection starts, and with the 30 s
        // retransmit the address stays tentative while the test looks.
        runCommand("ip addr add 2001:db8::6/64 dev v1");
        const std::vector<LocalAddress> withIpv6 = {
            {Kind::loopback, "127.0.0.1"},
            {Kind::loopback, "::1"},
            {Kind::other, "10.0.0.5"},
            {Kind::other, "2001:db8::5"},
            {Kind::other, "fe80::5%" + std::to_string(if_nametoindex("v0"))}};
        EXPECT_EQ(enumerateLocalAddresses(15, 0x12), withIpv6);
        const std::vector<LocalAddress> ipv4Only = {{Kind::loopback, "127.0.0.1"},
                                                    {Kind::other, "10.0.0.5"}};
        // Without 0x02 every IPv6 address goes, ::1 included.
        EXPECT_EQ(enumerateLocalAddresses(15, 0x10), ipv4Only);
    });
}

} // namespace
} // namespace velmor

#endif
