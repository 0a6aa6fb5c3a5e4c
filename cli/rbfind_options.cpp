/*
 * Turns rbfind's arguments into an RbfindCommand. A Parser walks an ArgumentCursor and passes each
 * option name to a reader that checks its value and throws ArgumentError on bad input. The first
 * error, --help or --version ends reading. Once the loop is done, checkCombinations rejects
 * options that cannot go together. The number readers share readCount, a strict decimal reader
 * with an upper bound. Also holds the --help text.
 */
#include "cli/rbfind_options.h"

#include <optional>
#include <string_view>

#include "cmdline/argument_cursor.h"
#include "finder/watch_state.h"
#include "net/host_lookup.h"

namespace velmor::cli {

namespace {

using Action = RbfindCommand::Action;

// Decimal digits only, no sign, no blanks; nullopt when not so or above `maximum`.
std::optional<std::int64_t> readCount(std::string_view text, std::int64_t maximum) {
    // Without this check an empty text would read as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // The bound is checked after every digit, so value stays below ten times the maximum plus
        // ten and cannot overflow while the maximum is well under a tenth of the int64 range.
        // Example: "3600001" against 3,600,000 fails on its last digit; leading zeros are
        // accepted, so "007" reads as 7.
        value = value * 10 + (c - '0');
        if (value > maximum) {
            return std::nullopt;
        }
    }
    return value;
}

// Quotes an argument for a message; the caller makes the message terminal-safe.
std::string quoted(std::string_view text) {
    // Nothing inside the text is escaped; a quote in the argument appears as is.
    return "'" + std::string(text) + "'";
}

std::string optionInMessage(std::string_view name) {
    return "option " + quoted(name);
}

std::int64_t timeoutFrom(const std::string& text) {
    // A timeout of 0 is accepted, unlike the --watch period and --misses, which both reject 0.
    const auto milliseconds = readCount(text, maximumTimeoutMs);
    if (!milliseconds) {
        throw cmdline::ArgumentError("'--timeout' expects milliseconds from 0 to " +
                                     std::to_string(maximumTimeoutMs) + ", not " + quoted(text));
    }
    return *milliseconds;
}

std::int64_t watchSecondsFrom(const std::string& text) {
    const auto seconds = readCount(text, maximumWatchSeconds);
    if (!seconds || *seconds == 0) {
        throw cmdline::ArgumentError("'--watch' expects seconds from 1 to " +
                                     std::to_string(maximumWatchSeconds) + ", not " + quoted(text));
    }
    return *seconds;
}

int missesFrom(const std::string& text) {
    const auto misses = readCount(text, maximumMissAllowance);
    if (!misses || *misses == 0) {
        throw cmdline::ArgumentError("'--misses' expects a number of searches from 1 to " +
                                     std::to_string(maximumMissAllowance) + ", not " +
                                     quoted(text));
    }
    return static_cast<int>(*misses);
}

const std::string& addressFrom(const std::string& text) {
    if (!isDottedQuad(text)) {
        throw cmdline::ArgumentError(
            "'--address' expects an IPv4 address such as 192.168.1.20, not " + quoted(text));
    }
    return text;
}

const std::string& hostFrom(const std::string& text) {
    // A leading "-" is rejected, so "--host --json" reports a missing host instead of asking a
    // host named "--json".
    if (text.empty() || text.starts_with("-")) {
        throw cmdline::ArgumentError(
            "'--host' expects an IPv4 address, a host name or a subnet, not " + quoted(text));
    }
    return text;
}

class Parser {
public:
    // optionInMessage lets the cursor name options in its own errors the same way as the messages
    // here.
    explicit Parser(const std::vector<std::string>& arguments)
        : cursor(arguments, optionInMessage) {}

    // The loop stops as soon as the action leaves search, so arguments after --help or --version,
    // even invalid ones, are ignored. A thrown ArgumentError becomes a usage error, and the
    // combination checks run only when no error, help or version ended the loop.
    RbfindCommand parse() {
        try {
            // --help and --version act at once: what follows them is not read.
            while (command.action == Action::search && cursor.next()) {
                readOption();
            }
        } catch (const cmdline::ArgumentError& error) {
            fail(error.what());
        }
        if (command.action == Action::search) {
            checkCombinations();
        }
        return command;
    }

private:
    // Only the first error is kept, and help or version is never turned into an error. Example:
    // "--bogus --help" gives a usage error because the loop stops at --bogus.
    void fail(std::string message) {
        if (command.action == Action::search) {
            command.action = Action::usageError;
            command.error = std::move(message);
        }
    }

    // Throws cmdline::ArgumentError for an argument that cannot be used.
    void readOption() {
        const std::string& name = cursor.name();
        RbfindOptions& options = command.options;
        if (name == "--help" || name == "-h") {
            cursor.flag();
            command.action = Action::help;
        } else if (name == "--version") {
            cursor.flag();
            command.action = Action::version;
        } else if (bool* const given = flagNamed(name)) {
            cursor.flag(*given);
        } else if (name == "--timeout") {
            options.search.timeoutMs = timeoutFrom(cursor.value());
        } else if (name == "--address") {
            cmdline::appendOnce(options.search.localAddresses, addressFrom(cursor.value()));
        } else if (name == "--host") {
            cmdline::appendOnce(options.search.unicastHosts, hostFrom(cursor.value()));
        } else if (name == "--watch") {
            // --watch without a period keeps the default of 10 seconds.
            options.watch = true;
            if (const auto period = cursor.optionalValue()) {
                options.watchSeconds = watchSecondsFrom(*period);
            }
        } else if (name == "--misses") {
            options.misses = missesFrom(cursor.value());
            // Recorded separately because an explicit "--misses 1" equals the default and could
            // not otherwise be told apart from no --misses at all.
            missesGiven = true;
        } else if (const std::string& argument = cursor.argument();
                   argument.starts_with("-") && argument != "-") {
            throw cmdline::ArgumentError("unknown option " + quoted(name));
        } else {
            throw cmdline::ArgumentError("unexpected argument " + quoted(argument));
        }
    }

    // The option that a flag other than --help and --version sets; nullptr for others.
    bool* flagNamed(std::string_view name) {
        RbfindOptions& options = command.options;
        if (name == "--json") {
            return &options.json;
        }
        if (name == "--all") {
            return &options.all;
        }
        if (name == "--first") {
            return &options.first;
        }
        if (name == "--verbose" || name == "-v") {
            return &options.verbose;
        }
        if (name == "--diagnose") {
            return &options.diagnose;
        }
        return nullptr;
    }

    // The checks run in order and only the first one that fails is reported; "--watch --first
    // --diagnose" names only the --first conflict.
    void checkCombinations() {
        const RbfindOptions& options = command.options;
        if (missesGiven && !options.watch) {
            fail("'--misses' is only for '--watch'");
        } else if (options.watch && options.first) {
            fail("'--watch' cannot be combined with '--first'");
        } else if (options.watch && options.diagnose) {
            fail("'--watch' cannot be combined with '--diagnose'");
        } else if (!options.search.unicastHosts.empty() && !options.search.localAddresses.empty()) {
            fail("'--host' cannot be combined with '--address': the system's routes choose "
                 "where a unicast request leaves from");
        }
    }

    cmdline::ArgumentCursor cursor;
    RbfindCommand command;
    bool missesGiven = false;
};

} // namespace

// Each call uses a fresh Parser, so no state carries over between calls.
RbfindCommand parseRbfindArguments(const std::vector<std::string>& arguments) {
    return Parser(arguments).parse();
}

// The numbers in this text (the 2000 ms default, the 10 s period, the 2 s repeat, 1 to 100 misses)
// are written out, not read from the constants, so they have to be edited here whenever a default
// or a bound changes.
std::string rbfindUsage() {
    return "Usage: rbfind [OPTION]...\n"
           "Searches the local networks for RB instruments and lists them as the finder's\n"
           "window does: one line \"TYPE - SERIAL - ADDRESS\" per device, sorted.\n"
           "\n"
           "  --json             print every server record of the search and the listed\n"
           "                     devices as one JSON document; with --watch, one JSON\n"
           "                     object per line for each device added or removed\n"
           "  --all              list every device of every server, whatever its family\n"
           "  --timeout MS       search for MS milliseconds (default 2000)\n"
           "  --address A        search only from local IPv4 address A (repeatable)\n"
           "  --host H           ask only host H (an IPv4 address or a name, repeatable)\n"
           "                     by unicast, for instruments that multicast does not reach;\n"
           "                     a subnet such as 10.20.0.0/24 (/22 to /32) asks each of\n"
           "                     its addresses\n"
           "  --diagnose         after the search, report what each socket sent and\n"
           "                     received, the devices left out and why, what keeps\n"
           "                     instruments out of reach (on Windows the firewall too),\n"
           "                     and hints\n"
           "  --first            stop at the first listed device to answer and print it;\n"
           "                     asks again every 2 s until the timeout\n"
           "  --watch [SECONDS]  search every SECONDS (default 10) until interrupted and\n"
           "                     print the devices that come and go, with the time\n"
           "  --misses N         with --watch: remove a device only after N searches in a\n"
           "                     row without it (1 to 100, default 1)\n"
           "  -v, --verbose      print diagnostics on standard error\n"
           "  -h, --help         print this help and exit\n"
           "      --version      print the version and exit\n"
           "\n"
           "Exit status: 0 when a device was listed (and after --watch is interrupted),\n"
           "1 when none was, 2 for a usage error, 3 when the search failed.\n";
}

} // namespace velmor::cli
