// The windows' command line and the texts they show and take, without a window.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/wide_text.h"
#include "app/window_arguments.h"

namespace velmor {
namespace {

// One row of the table: the arguments, how arguments other than --host are treated, the hosts
// expected, and the expected error's beginning. An empty error means no error is expected.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    OtherArguments others;
    std::vector<std::string> hosts;
    std::string error; // its beginning
};

TEST(WindowArguments, TakeHostsAndRefuseOrIgnoreTheRest) {
    const auto refused = OtherArguments::refused;
    const auto ignored = OtherArguments::ignored;
    // The rows show these rules. A repeated host is kept once, in first-seen order. A subnet with
    // host bits set is stored as its network address. A refused argument leaves no hosts, even a
    // host given earlier. Ignored arguments are skipped. A too-large subnet still keeps the hosts
    // given before it.
    const std::vector<ArgumentsCase> cases{
        {"None", {}, refused, {}, ""},
        {"RepeatedEachOnce",
         {"--host", "10.0.0.7", "--host=10.0.0.8", "--host", "10.0.0.7"},
         refused,
         {"10.0.0.7", "10.0.0.8"},
         ""},
        {"ASubnetAsSweptText", {"--host", "10.20.0.9/24"}, refused, {"10.20.0.0/24"}, ""},
        {"OthersRefusedOnLinux",
         {"--host", "10.0.0.7", "-geometry", "100x100"},
         refused,
         {},
         "unknown argument '-geometry'"},
        {"OthersIgnoredOnWindows",
         {"/embedding", "--host", "10.0.0.7", "-x", "--verbose=3"},
         ignored,
         {"10.0.0.7"},
         ""},
        {"AMissingValue", {"--host"}, ignored, {}, "option '--host' needs a value"},
        {"ASubnetTooLargeKeepsTheHostsBefore",
         {"--host", "10.0.0.7", "--host", "10.72.0.0/21"},
         ignored,
         {"10.0.0.7"},
         "subnet '10.72.0.0/21' is too large"},
    };
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowArguments parsed = parseWindowArguments(c.arguments, c.others);
        EXPECT_EQ(parsed.hosts, c.hosts);
        // An empty prefix matches any text, so this line alone cannot catch an unexpected error.
        // The next line requires an error exactly when one is expected.
        EXPECT_TRUE(parsed.error.starts_with(c.error)) << parsed.error;
        EXPECT_EQ(parsed.error.empty(), c.error.empty()) << parsed.error;
    }
}

TEST(WindowText, Utf8AndUtf16RoundTripAndIllFormedPartsBecomeReplacements) {
    // The two literals hold the same text in both encodings, so each conversion must give back the
    // other literal exactly.
    const std::string utf8 = "RB\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xAC";
    const std::u16string utf16 = u"RB\u00E9 \u20AC \U0001F52C";
    EXPECT_EQ(utf16Text(utf8), utf16);
    EXPECT_EQ(utf8Text(utf16), utf8);
    // A stray continuation byte and a cut sequence; a lone surrogate of each kind.
    EXPECT_EQ(utf16Text("a\x80z\xE2\x82"), u"a\uFFFDz\uFFFD");
    // Each lone surrogate, a low one first and a high one last, becomes one replacement character.
    // The literal is split because "\xBDb" would read as one longer hex escape.
    EXPECT_EQ(utf8Text(std::u16string{u'a', char16_t(0xDC00), u'b', char16_t(0xD800)}),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

} // namespace
} // namespace velmor
