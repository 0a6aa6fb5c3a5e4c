/*
 * Turns the window's arguments into hosts to ask and one usage error: each --host value is kept
 * once, then all are resolved in one lookup, even after a cursor error, so the hosts named before
 * it are still asked.
 */
#include "app/window_arguments.h"

#include "cmdline/argument_cursor.h"
#include "net/host_lookup.h"

namespace velmor {

namespace {

std::string optionText(std::string_view name) {
    return "option '" + std::string(name) + "'";
}

} // namespace

WindowArguments parseWindowArguments(const std::vector<std::string>& arguments,
                                     OtherArguments others) {
    WindowArguments parsed;
    std::vector<std::string> hosts;
    try {
        cmdline::ArgumentCursor cursor(arguments, optionText);
        while (cursor.next()) {
            if (cursor.name() == "--host") {
                cmdline::appendOnce(hosts, cursor.value());
            } else if (others == OtherArguments::refused) {
                parsed.error = "unknown argument '" + cursor.argument() +
                               "' (the window takes only --host HOST)";
                // This return skips the lookup, so a refused argument leaves no hosts at all.
                return parsed;
            }
        }
    } catch (const cmdline::ArgumentError& error) {
        parsed.error = error.what();
    }
    HostLookup lookup = lookUpHosts(hosts);
    parsed.hosts = std::move(lookup.addresses);
    if (parsed.error.empty()) {
        parsed.error = std::move(lookup.error);
    }
    return parsed;
}

} // namespace velmor
