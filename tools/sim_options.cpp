/*
 * Turns rbsim's argument list into a SimOptions value and supplies the --help text. SimParser
 * walks the arguments with an ArgumentCursor and offers each option to three group readers in
 * turn; each reader claims its own option names and checks a value's range as it stores it. Checks
 * that involve several options run only after the whole list is read, so the order in which
 * options appear does not matter to them. Every problem surfaces as a SimOptionError, including
 * the cursor's own ArgumentError.
 */
#include "tools/sim_options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "cmdline/argument_cursor.h"

namespace velmor::tools {

namespace {

// Interface names are at most 15 bytes on Linux.
constexpr std::size_t maxInterfaceName = 15;

// Accepts only the whole text as one number of T within [low, high]. from_chars takes no leading
// blank or '+' and reports a value that overflows T as an error, and stop != end catches trailing
// text. So "250ms" stops after 250 and is refused, and "-5" for --delay parses but falls below 0.
template <typename T>
T parseNumber(const std::string& option, const std::string& text, T low, T high) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        throw SimOptionError(option + " needs a number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not \"" + text + "\"");
    }
    return value;
}

// `low` is 0 for --port, where 0 is allowed, and 1 for --answer-port.
std::uint16_t parsePort(const std::string& option, const std::string& text, std::uint16_t low) {
    return parseNumber<std::uint16_t>(option, text, low, 65535);
}

std::string optionInMessage(std::string_view name) {
    return std::string(name);
}

// Runs on the final options, so --answer-port is checked against the ports left after any --port
// replaced the defaults. --servers counts as given even with 0, because the optional is tested for
// presence and not for its value.
void checkConflicts(const SimOptions& options, bool deviceFlags) {
    if (!options.configFile.empty() && deviceFlags) {
        throw SimOptionError(
            "--config cannot be combined with --serial, --type, --uid or --server-type");
    }
    if (options.generatedServers && (deviceFlags || !options.configFile.empty())) {
        throw SimOptionError("--servers cannot be combined with --config, --serial, --type, "
                             "--uid or --server-type");
    }
    if (options.answerPort && std::find(options.ports.begin(), options.ports.end(),
                                        *options.answerPort) == options.ports.end()) {
        throw SimOptionError("--answer-port " + std::to_string(*options.answerPort) +
                             " is not one of the listening ports");
    }
}

// Reads the options in the groups that --help shows them in.
class SimParser {
public:
    explicit SimParser(const std::vector<std::string>& args) : cursor(args, optionInMessage) {}

    SimOptions parse() {
        try {
            // Each option goes to the first reader that claims it, because && stops at the first
            // true; an option that no reader claims is refused.
            while (cursor.next()) {
                if (cursor.name() == "--help" || cursor.name() == "-h") {
                    cursor.flag(options.help);
                } else if (!readListening() && !readAnswers() && !readMisbehaviour()) {
                    refuse();
                }
            }
        } catch (const cmdline::ArgumentError& error) {
            // Errors from the cursor, such as a missing value, are thrown again as SimOptionError
            // so that callers catch a single type.
            throw SimOptionError(error.what());
        }
        checkConflicts(options, deviceFlags);
        // Moves the collected options out, so parse is meant to run once per parser, as
        // parseSimOptions does with a temporary.
        return std::move(options);
    }

private:
    // Each reader returns false for an option that is not one of its group.
    bool readListening() {
        const std::string& name = cursor.name();
        if (name == "--port") {
            const std::uint16_t port = parsePort(name, cursor.value(), 0);
            // Only the first --port clears the default ports; later ones keep what the earlier
            // ones added, so "--port 9000 --port 9001" listens on those two.
            if (!portsGiven) {
                options.ports.clear();
                portsGiven = true;
            }
            if (port == 0) {
                // Every 0 is a port of its own, of the system's choice.
                options.ports.push_back(port);
            } else {
                cmdline::appendOnce(options.ports, port);
            }
        } else if (name == "--interface") {
            std::string interface = cursor.value();
            // The message repeats the 15-byte bound as a literal, apart from maxInterfaceName.
            if (interface.empty() || interface.size() > maxInterfaceName) {
                throw SimOptionError("--interface needs a name of 1 to 15 bytes");
            }
            options.interfaces.push_back(std::move(interface));
        } else if (name == "--answer-port") {
            // 0 is refused here even though the listening ports may hold 0, so together with
            // checkConflicts this option can only name a fixed port.
            options.answerPort = parsePort(name, cursor.value(), 1);
        } else if (name == "--quiet") {
            cursor.flag(options.quiet);
        } else if (name == "--arrival-times") {
            cursor.flag(options.arrivalTimes);
        } else {
            return false;
        }
        return true;
    }

    bool readAnswers() {
        const std::string& name = cursor.name();
        if (name == "--config") {
            options.configFile = cursor.value();
            // Unlike --raw and --send-first, an empty name is refused, because checkConflicts
            // reads an empty configFile as no --config.
            if (options.configFile.empty()) {
                throw SimOptionError("--config needs a file name");
            }
        } else if (name == "--serial") {
            // Serials and types repeat and keep their order, while --uid and --server-type keep
            // the last value given. Each of these four options sets deviceFlags for
            // checkConflicts.
            options.serials.push_back(cursor.value());
            deviceFlags = true;
        } else if (name == "--type") {
            options.types.push_back(cursor.value());
            deviceFlags = true;
        } else if (name == "--uid") {
            options.uid = cursor.value();
            deviceFlags = true;
        } else if (name == "--server-type") {
            options.serverType = cursor.value();
            deviceFlags = true;
        } else if (name == "--servers") {
            options.generatedServers =
                parseNumber<std::size_t>(name, cursor.value(), 0, maxGeneratedServers);
        } else if (name == "--one-per-datagram") {
            cursor.flag(options.onePerDatagram);
        } else {
            return false;
        }
        return true;
    }

    bool readMisbehaviour() {
        const std::string& name = cursor.name();
        if (name == "--delay") {
            options.delay = std::chrono::milliseconds(
                parseNumber<std::int64_t>(name, cursor.value(), 0, maxSimDelay.count()));
        } else if (name == "--repeat") {
            // The lower bound of 1 means every answer is sent at least once.
            options.repeat = parseNumber<unsigned>(name, cursor.value(), 1, maxSimRepeat);
        } else if (name == "--pace") {
            // Up to a tenth of a second: enough to spread a flood over a search.
            options.pace = std::chrono::microseconds(
                parseNumber<std::int64_t>(name, cursor.value(), 0, 100000));
        } else if (name == "--id") {
            // Any text is taken, including an empty one, and an empty --id still sets the
            // optional, so it differs from giving no --id.
            options.answerId = cursor.value();
        } else if (name == "--version") {
            // With the upper bound at the type's maximum, only overflow, a sign or stray text can
            // fail here.
            options.version = parseNumber<std::uint32_t>(name, cursor.value(), 0,
                                                         std::numeric_limits<std::uint32_t>::max());
        } else if (name == "--raw") {
            // The name is not checked: an empty value leaves rawFile equal to its unset default,
            // and the same holds for --send-first.
            options.rawFile = cursor.value();
        } else if (name == "--send-first") {
            options.sendFirstFile = cursor.value();
        } else {
            return false;
        }
        return true;
    }

    [[noreturn]] void refuse() const {
        // Anything that starts with '-' is reported as an unknown option, a lone "-" included; any
        // other word is a stray argument.
        if (cursor.name().starts_with('-')) {
            throw SimOptionError("unknown option " + cursor.name());
        }
        throw SimOptionError("unexpected argument \"" + cursor.argument() + "\"");
    }

    cmdline::ArgumentCursor cursor;
    SimOptions options;
    bool portsGiven = false;
    bool deviceFlags = false; // --serial, --type, --uid or --server-type given
};

} // namespace

SimOptions parseSimOptions(const std::vector<std::string>& args) {
    return SimParser(args).parse();
}

// Limits that the text states as numbers, such as the 100000 for --pace, are written here apart
// from the parser's bounds, so a changed bound must be changed in both places.
std::string simUsage() {
    return R"(Usage: rbsim [options]
Pretends to be one or more data servers: answers discovery requests that arrive on its
ports by multicast (239.253.1.1) or unicast, and sends nothing else.

Listening:
  --port P           listen on UDP port P (repeatable; replaces 8017 and 8018;
                     0 takes a port of the system's choice)
  --interface NAME   join the group only on this interface (repeatable; default:
                     every up, multicast-capable IPv4 interface)
  --answer-port P    answer only requests that arrive on port P
  --quiet            print only the listening line and the summary
  --arrival-times    end each request's line with "arrived" and the time the kernel
                     received it, in seconds since the epoch (to check a sender's pace)

What to answer (default: one "dataserver" with one RBLK device "RB0001"):
  --config FILE      servers from a JSON file {"servers":[ ... ]} with the wire members
  --serial S         a device serial (repeatable; paired in order with --type)
  --type T           a device type (repeatable; default RBLK)
  --uid U            the server uid (default: "dataserver-" + the first serial)
  --server-type T    the server type (default: dataserver)
  --servers N        N generated servers "sim-RB0001", ... each with one RBLK device,
                     split over as many datagrams of at most 4096 bytes as needed
  --one-per-datagram every server in a datagram of its own, as that many separate
                     instruments answer

Misbehaviour:
  --delay MS         answer after MS milliseconds (other requests are not held up)
  --repeat N         send every answer N times
  --pace US          pause US microseconds after each datagram sent (at most 100000;
                     holds up other requests meanwhile)
  --id TEXT          answer with this id instead of the request's
  --version V        write protocol version V into the answers (default 3)
  --raw FILE         send the file's bytes instead of the JSON answer; each @ID@ in
                     the file becomes the request's id (JSON-escaped)
  --send-first FILE  send the file's bytes as an extra datagram before each answer

  --help             print this text
Options take their value as the next argument or after "=". SIGINT or SIGTERM ends
the run with a summary line and status 0; bad options give status 2.
)";
}

} // namespace velmor::tools
