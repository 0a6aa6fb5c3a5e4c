/*
 * Tests readServerInfo and readDeviceInfo on records parsed from JSON text, covering defaults,
 * every member, and how loosely typed values convert. Numbers convert only when the whole text,
 * trimmed of spaces, is an integer that fits the field; anything else gives the default. Objects
 * and arrays read as empty texts, which drives results such as interfaces dropping nested objects.
 * The file also checks parseInterfaceType and ServerInfo::isDataServer directly.
 */
#include <string>

#include <gtest/gtest.h>

#include "protocol/answer_processing.h"
#include "protocol/interface_type.h"
#include "protocol/server_info.h"

namespace velmor {
namespace {

using Interfaces = std::set<InterfaceType>;

// If parsing fails the expectation records it, but an empty tree is still returned so the reader
// runs and gives its defaults.
boost::property_tree::ptree parsedRecord(const std::string& json) {
    auto tree = parseJsonPayload(json);
    EXPECT_TRUE(tree.has_value()) << json;
    return tree.value_or(boost::property_tree::ptree{});
}

// Both helpers go through parsedRecord, so malformed test JSON shows as a failure rather than a
// crash.
DeviceInfo device(const std::string& json) {
    return readDeviceInfo(parsedRecord(json));
}
ServerInfo server(const std::string& json) {
    return readServerInfo(parsedRecord(json));
}

TEST(Records, EmptyObjectsGiveDefaults) {
    EXPECT_EQ(server("{}"), ServerInfo{});
    const DeviceInfo empty = device("{}");
    EXPECT_EQ(empty, DeviceInfo{});
    // An empty record reads the largest 32-bit value here, the same value a zero or unreadable
    // minServRev gives.
    EXPECT_EQ(empty.minServRev, 0xFFFFFFFFu);
    EXPECT_FALSE(empty.available);
    EXPECT_TRUE(empty.interfaces.empty());
}

// Unknown members are ignored; a number given as quoted text ("6") converts like a bare number,
// and addresses keep document order.
TEST(Records, ServerReadsEveryMember) {
    const auto s =
        server(R"({"uid":"RB1234-0007","type":"dataserver","addresses":["10.0.0.5","fe80::1"],
        "port":8080,"apiVersion":"6","serverVersion":"2.1.0","minClientRev":12,
        "devices":[{"serial":"0007","type":"RBLK"}],"unknownMember":true})");
    EXPECT_EQ(s.uid, "RB1234-0007");
    EXPECT_EQ(s.type, "dataserver");
    EXPECT_EQ(s.addresses, (std::vector<std::string>{"10.0.0.5", "fe80::1"}));
    EXPECT_EQ(s.port, 8080);
    EXPECT_EQ(s.apiVersion, 6u);
    EXPECT_EQ(s.serverVersion, "2.1.0");
    EXPECT_EQ(s.minClientRev, 12u);
    ASSERT_EQ(s.devices.size(), 1u);
    EXPECT_EQ(s.devices[0].serial, "0007");
    EXPECT_EQ(s.devices[0].type, "RBLK");
}

// lastRefresh is quoted text holding the largest 64-bit unsigned value and still reads whole;
// "available":1 reads true.
TEST(Records, DeviceReadsEveryMember) {
    const auto d = device(R"({"serial":"0007","type":"RBLK","address":"10.0.0.7",
        "interfaces":["USB","1GbE"],"connected":"1GbE","connectedServerUid":"srv",
        "available":1,"owner":"lab","status":"busy","statusFlags":"5","options":"opt",
        "firmwareRev":17,"minServRev":3,"kvComVersion":2,"lastRefresh":"18446744073709551615"})");
    EXPECT_EQ(d.serial, "0007");
    EXPECT_EQ(d.type, "RBLK");
    EXPECT_EQ(d.address, "10.0.0.7");
    EXPECT_EQ(d.interfaces, (Interfaces{InterfaceType::USB, InterfaceType::GbE}));
    EXPECT_EQ(d.connected, InterfaceType::GbE);
    EXPECT_EQ(d.connectedServerUid, "srv");
    EXPECT_TRUE(d.available);
    EXPECT_EQ(d.owner, "lab");
    EXPECT_EQ(d.status, "busy");
    EXPECT_EQ(d.statusFlags, 5u);
    EXPECT_EQ(d.options, "opt");
    EXPECT_EQ(d.firmwareRev, 17u);
    EXPECT_EQ(d.minServRev, 3u);
    EXPECT_EQ(d.kvComVersion, 2u);
    EXPECT_EQ(d.lastRefresh, 18446744073709551615ull);
}

// The same value text is written into both members, with the result expected for each.
struct MemberNumberCase {
    const char* value; // JSON text of the member's value
    std::uint16_t port;
    std::uint32_t apiVersion;
};

void PrintTo(const MemberNumberCase& c, std::ostream* out) {
    *out << c.value;
}

class NumberMembers : public ::testing::TestWithParam<MemberNumberCase> {};

TEST_P(NumberMembers, ConvertWholeTextOrGiveDefault) {
    const std::string value = GetParam().value;
    // One input for both fields lets the 16-bit port and the 32-bit apiVersion be compared on the
    // same text.
    const auto s = server("{\"port\":" + value + ",\"apiVersion\":" + value + "}");
    EXPECT_EQ(s.port, GetParam().port) << value;
    EXPECT_EQ(s.apiVersion, GetParam().apiVersion) << value;
}

// Worked edges: "65536" fits 32 bits but not 16, so port 0 while apiVersion is 65536; "4294967296"
// overflows both; " 6 " trims to 6, but "6.0", "1e3", "80a" and "" give 0, as do null, true,
// arrays and objects.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberMembers,
    ::testing::Values(MemberNumberCase{"8017", 8017, 8017},
                      MemberNumberCase{"\"8017\"", 8017, 8017}, MemberNumberCase{"\" 6 \"", 6, 6},
                      MemberNumberCase{"\"6.0\"", 0, 0}, MemberNumberCase{"3.5", 0, 0},
                      MemberNumberCase{"\"80a\"", 0, 0}, MemberNumberCase{"\"\"", 0, 0},
                      MemberNumberCase{"65535", 65535, 65535}, MemberNumberCase{"65536", 0, 65536},
                      MemberNumberCase{"4294967296", 0, 0}, MemberNumberCase{"null", 0, 0},
                      MemberNumberCase{"true", 0, 0}, MemberNumberCase{"[1]", 0, 0},
                      MemberNumberCase{"{\"a\":1}", 0, 0}, MemberNumberCase{"1e3", 0, 0}));

// Ten thousand digits overflow every field, and the result is the default 0, not a clamped
// maximum.
TEST(Records, VeryLongNumberGivesDefault) {
    const auto s = server("{\"port\":" + std::string(10000, '7') + "}");
    EXPECT_EQ(s.port, 0);
    const auto d = device("{\"lastRefresh\":" + std::string(10000, '7') + "}");
    EXPECT_EQ(d.lastRefresh, 0u);
}

// Zero and unparsable text both give the same all-ones value as an absent member; only a non-zero
// number is kept.
TEST(Records, MinServRevZeroMeansNoLimit) {
    EXPECT_EQ(device(R"({"minServRev":0})").minServRev, 0xFFFFFFFFu);
    EXPECT_EQ(device(R"({"minServRev":"junk"})").minServRev, 0xFFFFFFFFu);
    EXPECT_EQ(device(R"({"minServRev":1})").minServRev, 1u);
}

struct BoolCase {
    const char* value;
    bool expected;
};

void PrintTo(const BoolCase& c, std::ostream* out) {
    *out << c.value;
}

class AvailableMember : public ::testing::TestWithParam<BoolCase> {};

// Per the cases, true or "true" and 1 or " 1 " read true; the word is case-sensitive and any other
// number, such as 2, reads false.
TEST_P(AvailableMember, ReadsNumberThenWord) {
    EXPECT_EQ(device(std::string("{\"available\":") + GetParam().value + "}").available,
              GetParam().expected)
        << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Cases, AvailableMember,
                         ::testing::Values(BoolCase{"true", true}, BoolCase{"\"true\"", true},
                                           BoolCase{"1", true}, BoolCase{"\" 1 \"", true},
                                           BoolCase{"false", false}, BoolCase{"0", false},
                                           BoolCase{"\"TRUE\"", false}, BoolCase{"2", false},
                                           BoolCase{"null", false}, BoolCase{"\"yes\"", false},
                                           BoolCase{"\"\"", false}, BoolCase{"[true]", false}));

// "none" is compared without regard to case but without trimming, so "none " is kept; a JSON null
// reads as the text "null".
TEST(Records, OwnerNoneInAnyCaseIsCleared) {
    EXPECT_EQ(device(R"({"owner":"none"})").owner, "");
    EXPECT_EQ(device(R"({"owner":"NoNe"})").owner, "");
    EXPECT_EQ(device(R"({"owner":"none "})").owner, "none ");
    EXPECT_EQ(device(R"({"owner":"nobody"})").owner, "nobody");
    EXPECT_EQ(device(R"({"owner":null})").owner, "null");
}

// Only the exact lower-case "free" is replaced; case and trailing spaces both keep the original
// text.
TEST(Records, StatusFreeBecomesAvailable) {
    EXPECT_EQ(device(R"({"status":"free"})").status, "Available");
    EXPECT_EQ(device(R"({"status":"Free"})").status, "Free");
    EXPECT_EQ(device(R"({"status":"free "})").status, "free ");
}

// Items are trimmed and compared without regard to case; "none" and "" are dropped and duplicates
// merge into the set. A nested object reads as empty text, so "b" is dropped, while an object's
// string members count like array items.
TEST(Records, InterfacesFormAnOrderedSetWithoutNone) {
    EXPECT_EQ(device(R"({"interfaces":["USB","1gbe"," PCIe ","none","","USB"]})").interfaces,
              (Interfaces{InterfaceType::USB, InterfaceType::GbE, InterfaceType::PCIe}));
    EXPECT_EQ(device(R"({"interfaces":["Thunderbolt"]})").interfaces,
              Interfaces{InterfaceType::Unknown});
    // A single string in place of an array gives no interfaces.
    EXPECT_EQ(device(R"({"interfaces":"USB"})").interfaces, Interfaces{});
    EXPECT_EQ(device(R"({"interfaces":{"a":"PCIe","b":{"c":1}}})").interfaces,
              Interfaces{InterfaceType::PCIe});
}

// Absent or an array reads None, yet whitespace-only text reads Unknown.
TEST(Records, ConnectedInterface) {
    EXPECT_EQ(device(R"({"connected":"usb"})").connected, InterfaceType::USB);
    EXPECT_EQ(device(R"({"connected":"  "})").connected, InterfaceType::Unknown);
    EXPECT_EQ(device(R"({})").connected, InterfaceType::None);
    EXPECT_EQ(device(R"({"connected":["USB"]})").connected, InterfaceType::None);
}

// Surrounding whitespace is trimmed and case ignored; any other extra character, even an inner
// space, gives Unknown.
TEST(Records, InterfaceNames) {
    EXPECT_EQ(parseInterfaceType(""), InterfaceType::None);
    EXPECT_EQ(parseInterfaceType("NONE"), InterfaceType::None);
    EXPECT_EQ(parseInterfaceType("\tusb\n"), InterfaceType::USB);
    EXPECT_EQ(parseInterfaceType("1GBE"), InterfaceType::GbE);
    EXPECT_EQ(parseInterfaceType("pcie"), InterfaceType::PCIe);
    EXPECT_EQ(parseInterfaceType("USB3"), InterfaceType::Unknown);
    EXPECT_EQ(parseInterfaceType("U SB"), InterfaceType::Unknown);
}

// Members of a devices object are taken in document order, so "y" comes before "x".
TEST(Records, DevicesAsArrayOrObjectInDocumentOrder) {
    for (const char* json : {R"({"devices":[{"serial":"b"},{"serial":"a"}]})",
                             R"({"devices":{"y":{"serial":"b"},"x":{"serial":"a"}}})"}) {
        const auto s = server(json);
        ASSERT_EQ(s.devices.size(), 2u) << json;
        EXPECT_EQ(s.devices[0].serial, "b") << json;
        EXPECT_EQ(s.devices[1].serial, "a") << json;
    }
    // A devices member that is a plain string gives no devices.
    EXPECT_TRUE(server(R"({"devices":"none"})").devices.empty());
}

// An object inside addresses still takes a slot, as an empty text, keeping the later address at
// index 1.
TEST(Records, ObjectsAndArraysReadAsEmptyTexts) {
    const auto s =
        server(R"({"uid":{"a":"b"},"type":["dataserver"],"addresses":[{"a":1},"10.0.0.1"]})");
    EXPECT_EQ(s.uid, "");
    EXPECT_EQ(s.type, "");
    EXPECT_EQ(s.addresses, (std::vector<std::string>{"", "10.0.0.1"}));
    EXPECT_EQ(device(R"({"options":["a","b"]})").options, "");
}

// Only case is ignored: spaces, extra letters and the empty text all fail.
TEST(Records, IsDataServerIgnoresCaseOnly) {
    ServerInfo s;
    for (const char* type : {"dataserver", "DataServer", "DATASERVER"}) {
        s.type = type;
        EXPECT_TRUE(s.isDataServer()) << type;
    }
    for (const char* type : {"data server", "dataserver ", "dataservers", "", "proxy"}) {
        s.type = type;
        EXPECT_FALSE(s.isDataServer()) << type;
    }
}

} // namespace
} // namespace velmor
