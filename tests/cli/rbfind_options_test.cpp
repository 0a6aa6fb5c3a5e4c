/*
 * Table-driven tests of parseRbfindArguments: each row gives an argument list, the action it must
 * yield and either the full options expected for a search or a fragment the usage error must
 * contain, while a separate test checks isDottedQuad on good and bad strings. The rows pin the
 * parser's rules: arguments are read left to right, so whichever of a usage error or --help comes
 * first decides (HelpWins against ErrorBeforeHelp). A later value overrides an earlier one, and a
 * required value is taken from the next argument even when it starts with a dash.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/rbfind_options.h"
#include "net/host_lookup.h"

namespace velmor::cli {
namespace {

using Action = RbfindCommand::Action;

// A row's options are compared only when its action is Action::search, and its errorFragment is
// used only for Action::usageError; for every other action the error must be empty.
struct ParseCase {
    std::string name;
    std::vector<std::string> arguments;
    Action action;
    RbfindOptions options;     // compared for Action::search
    std::string errorFragment; // for Action::usageError
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

// Starts from default-constructed options and applies `change`, so a row states only the fields
// that differ from the defaults.
RbfindOptions with(auto change) {
    RbfindOptions options;
    change(options);
    return options;
}

class ParseArguments : public ::testing::TestWithParam<ParseCase> {};

// The assertion stops the test before options are compared when the action is wrong, and prints
// the parser's error to show why.
TEST_P(ParseArguments, GivesActionOptionsOrError) {
    const ParseCase& c = GetParam();
    const RbfindCommand command = parseRbfindArguments(c.arguments);
    ASSERT_EQ(command.action, c.action) << command.error;
    if (c.action == Action::search) {
        EXPECT_EQ(command.options, c.options);
    }
    // A substring match, so a fragment such as "'-5'" checks only that the offending value is
    // quoted, not the whole message.
    if (c.action == Action::usageError) {
        EXPECT_NE(command.error.find(c.errorFragment), std::string::npos) << command.error;
    } else {
        EXPECT_EQ(command.error, "");
    }
}

using O = RbfindOptions;
// Some rows rest on subtle rules. "--timeout 500 --timeout=0" ends with timeoutMs 0 because the
// later value wins. For --watch the period is optional: a next argument starting with a dash is
// not taken as the period, so "--watch -v" sets verbose and "--watch -5" reports '-5' as an
// unknown option. A next argument without a dash is taken as the period, so "--watch soon" fails
// on 'soon'. In contrast, --timeout takes "--json" as its value and rejects it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArguments,
    ::testing::Values(
        ParseCase{"Defaults", {}, Action::search, {}, ""},
        ParseCase{"Flags",
                  {"--json", "--all", "--first", "-v"},
                  Action::search,
                  with([](O& o) { o.json = o.all = o.first = o.verbose = true; }),
                  ""},
        ParseCase{"TimeoutBothForms",
                  {"--timeout", "500", "--timeout=0"},
                  Action::search,
                  with([](O& o) { o.search.timeoutMs = 0; }),
                  ""},
        ParseCase{"TimeoutLargestAllowed",
                  {"--timeout", "3600000"},
                  Action::search,
                  with([](O& o) { o.search.timeoutMs = 3600000; }),
                  ""},
        ParseCase{"TimeoutTooLarge", {"--timeout", "3600001"}, Action::usageError, {}, "3600001"},
        ParseCase{"TimeoutHuge",
                  {"--timeout", "99999999999999999999999"},
                  Action::usageError,
                  {},
                  "milliseconds"},
        ParseCase{"TimeoutNegative", {"--timeout", "-5"}, Action::usageError, {}, "'-5'"},
        ParseCase{"TimeoutSigned", {"--timeout=+5"}, Action::usageError, {}, "'+5'"},
        ParseCase{"TimeoutBlank", {"--timeout", " 5"}, Action::usageError, {}, "' 5'"},
        ParseCase{"TimeoutEmpty", {"--timeout="}, Action::usageError, {}, "''"},
        ParseCase{"TimeoutMissing", {"--timeout"}, Action::usageError, {}, "needs a value"},
        ParseCase{"AddressesKeptOnceInOrder",
                  {"--address", "127.0.0.1", "--address=10.0.0.2", "--address", "127.0.0.1"},
                  Action::search,
                  with([](O& o) {
                      o.search.localAddresses = {"127.0.0.1", "10.0.0.2"};
                  }),
                  ""},
        ParseCase{"AddressNotIpv4", {"--address", "::1"}, Action::usageError, {}, "'::1'"},
        ParseCase{
            "AddressLeadingZero", {"--address", "127.0.0.01"}, Action::usageError, {}, "IPv4"},
        ParseCase{"AddressMissing", {"--address"}, Action::usageError, {}, "needs a value"},
        ParseCase{"WatchDefaultPeriod",
                  {"--watch", "-v"},
                  Action::search,
                  with([](O& o) { o.watch = o.verbose = true; }),
                  ""},
        ParseCase{"WatchWithPeriod",
                  {"--watch", "3", "--all"},
                  Action::search,
                  with([](O& o) {
                      // watchSeconds changes only when a period is given; WatchDefaultPeriod
                      // leaves it at its default.
                      o.watch = o.all = true;
                      o.watchSeconds = 3;
                  }),
                  ""},
        ParseCase{"WatchInlinePeriod",
                  {"--watch=86400"},
                  Action::search,
                  with([](O& o) {
                      o.watch = true;
                      o.watchSeconds = 86400;
                  }),
                  ""},
        ParseCase{"WatchZero", {"--watch", "0"}, Action::usageError, {}, "seconds"},
        ParseCase{"WatchWord", {"--watch", "soon"}, Action::usageError, {}, "'soon'"},
        ParseCase{"WatchWithJsonAndMisses",
                  {"--watch", "--json", "--misses", "3", "--misses=100"},
                  Action::search,
                  with([](O& o) {
                      // --misses is given twice and the last value, 100, is kept; 100 is also the
                      // largest value accepted, since 101 fails in MissesTooMany.
                      o.watch = o.json = true;
                      o.misses = 100;
                  }),
                  ""},
        ParseCase{"MissesOnlyForWatch", {"--misses", "2"}, Action::usageError, {}, "only for"},
        ParseCase{"MissesZero",
                  {"--watch", "--misses", "0"},
                  Action::usageError,
                  {},
                  "'--misses' expects a number of searches from 1 to 100, not '0'"},
        ParseCase{"MissesTooMany", {"--watch", "--misses=101"}, Action::usageError, {}, "'101'"},
        ParseCase{
            "MissesMissing", {"--watch", "--misses"}, Action::usageError, {}, "needs a value"},
        ParseCase{"SubnetIsAHostToTheParser",
                  {"--host", "10.20.0.0/24"},
                  Action::search,
                  with([](O& o) { o.search.unicastHosts = {"10.20.0.0/24"}; }),
                  ""},
        ParseCase{"WatchWithFirst", {"--first", "--watch"}, Action::usageError, {}, "--first"},
        ParseCase{"FlagWithValue", {"--json=yes"}, Action::usageError, {}, "takes no value"},
        ParseCase{"UnknownOption", {"--jsn"}, Action::usageError, {}, "unknown option '--jsn'"},
        ParseCase{"UnknownShortOption", {"-x"}, Action::usageError, {}, "'-x'"},
        ParseCase{"Positional", {"RB0001"}, Action::usageError, {}, "unexpected argument"},
        ParseCase{"HelpWins", {"--json", "--help", "--bogus"}, Action::help, {}, ""},
        ParseCase{"ShortHelp", {"-h"}, Action::help, {}, ""},
        ParseCase{"Version", {"--version"}, Action::version, {}, ""},
        ParseCase{"ErrorBeforeHelp", {"--bogus", "--help"}, Action::usageError, {}, "--bogus"},
        ParseCase{"HelpStopsReading", {"--help", "--timeout"}, Action::help, {}, ""},
        ParseCase{"HelpWithValue",
                  {"--help=x"},
                  Action::usageError,
                  {},
                  "option '--help' takes no value"},
        ParseCase{"MissingValueMessage",
                  {"--host"},
                  Action::usageError,
                  {},
                  "option '--host' needs a value"},
        ParseCase{"ValueMayStartWithDash",
                  {"--timeout", "--json"},
                  Action::usageError,
                  {},
                  "'--timeout' expects milliseconds from 0 to 3600000, not '--json'"},
        ParseCase{"HostLooksLikeAnOption",
                  {"--host=-v"},
                  Action::usageError,
                  {},
                  "'--host' expects an IPv4 address, a host name or a subnet, not '-v'"},
        ParseCase{"WatchEmptyInline",
                  {"--watch="},
                  Action::usageError,
                  {},
                  "'--watch' expects seconds from 1 to 86400, not ''"},
        ParseCase{"WatchPeriodIsNoOption",
                  {"--watch", "-5"},
                  Action::usageError,
                  {},
                  "unknown option '-5'"},
        ParseCase{
            "UnknownWithValue", {"--bogus=1"}, Action::usageError, {}, "unknown option '--bogus'"},
        ParseCase{
            "DoubleDashIsAnUnknownOption", {"--"}, Action::usageError, {}, "unknown option '--'"},
        ParseCase{"LoneDash", {"-"}, Action::usageError, {}, "unexpected argument '-'"}),
    [](const auto& param) { return param.param.name; });

TEST(DottedQuad, AcceptsOnlyTheStandardForm) {
    for (const char* good : {"0.0.0.0", "127.0.0.1", "255.255.255.255", "10.77.0.2"}) {
        EXPECT_TRUE(isDottedQuad(good)) << good;
    }
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "1.2.3.", ".1.2.3", "1..2.3", "01.2.3.4",
          "1.2.3.4 ", "1.2.3.-4", "1.2.3.0x1", "1234.1.1.1", "localhost"}) {
        EXPECT_FALSE(isDottedQuad(bad)) << bad;
    }
}

} // namespace
} // namespace velmor::cli
