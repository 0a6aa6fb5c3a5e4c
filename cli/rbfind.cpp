// rbfind: finds the RB instruments on the local networks from the command line, with the
// results the finder's window shows. See rbfindUsage() for the options.
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <KVLogger>
#include <boost/make_shared.hpp>

#include "cli/rbfind_options.h"
#include "cli/rbfind_search.h"
#include "cli/rbfind_watch.h"
#include "cli/search_result_json.h"
#include "discovery/multicast_discovery.h"
#include "finder/device_rows.h"
#include "finder/device_search.h"
#include "finder/device_selection.h"
#include "finder/diagnosis.h"
#include "finder/terminal_text.h"
#include "net/host_lookup.h"
#include "net/local_addresses.h"

namespace velmor::cli {

namespace {

// The values are the exit statuses that the --help text promises, so scripts may rely on them; 0
// also covers --help, --version and an interrupted --watch.
enum ExitStatus : int {
    devicesListed = 0,
    noDevice = 1,
    usageError = 2,
    searchFailed = 3,
};

// The message can quote command-line or host-lookup text, which quoted() leaves unfiltered, so it
// passes terminalSafe here; the return value lets callers write "return reportUsageError(...)".
int reportUsageError(const std::string& message) {
    std::cerr << "rbfind: " << terminalSafe(message) << '\n'
              << "Try 'rbfind --help' for more information.\n";
    return usageError;
}

// The --address texts that are not local IPv4 addresses of this machine, as a message;
// empty when all are. Uses the enumeration a search makes.
std::string checkLocalAddresses(const std::vector<std::string>& wanted) {
    const auto locals = enumerateLocalAddresses(allAddressKinds, searchAddressFlags);
    std::string knownList;
    for (const LocalAddress& local : locals) {
        knownList += (knownList.empty() ? "" : ", ") + local.address;
    }
    for (const std::string& address : wanted) {
        const bool known = std::any_of(locals.begin(), locals.end(),
                                       [&](const LocalAddress& l) { return l.address == address; });
        // Stops at the first address that is not local, so only that one is named even when
        // several are wrong.
        if (!known) {
            return "'" + address + "' is not a local IPv4 address of this machine (local: " +
                   (knownList.empty() ? std::string("none") : knownList) + ")";
        }
    }
    return {};
}

// Selects devices by mode, drops repeated serials, then prints. The exit status is 3 when the
// output cannot be written or no request could be sent, otherwise 1 with no device listed and 0
// with at least one.
int searchAndPrint(const RbfindOptions& options) {
    MulticastDeviceSearch deviceSearch;
    const SearchResult outcome = searchForFirst(deviceSearch, options);
    std::vector<DeviceInfo> devices =
        uniqueBySerial(selectDevices(outcome.servers, selectionModeOf(options)));
    // searchUntilFirst can end on a round that found several devices; only the first entry of the
    // deduplicated list is kept.
    if (options.first && devices.size() > 1) {
        devices.resize(1);
    }
    std::optional<Diagnosis> diagnosis;
    if (options.diagnose) {
        // The diagnosis works from the raw server records and the number of devices actually
        // listed, so it can explain the devices that were left out.
        diagnosis =
            diagnose(outcome.statistics, outcome.servers, selectionModeOf(options), devices.size(),
                     !options.search.unicastHosts.empty(), enumerateLocalSubnets());
        addFirewallFindings(*diagnosis, false);
    }
    if (options.json) {
        // The JSON carries every server record as well as the listed devices; a missing diagnosis
        // is passed as a null pointer.
        std::cout << searchResultJson(outcome.requestId, outcome.servers, devices,
                                      diagnosis ? &*diagnosis : nullptr)
                  << '\n';
    } else {
        for (const std::string& row : sortedRowTexts(devices)) {
            std::cout << terminalSafe(row) << '\n';
        }
        if (diagnosis) {
            std::cout << '\n' << diagnosisText(*diagnosis);
        }
    }
    // Flushing before the check makes a failed write, such as a closed pipe, show in the stream
    // state; that failure is reported ahead of a search failure.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "rbfind: could not write the output\n";
        return searchFailed;
    }
    // Checked after printing, so whatever did arrive is still written out before status 3 is
    // returned.
    if (outcome.failed()) {
        std::cerr << "rbfind: search failed: no discovery request could be sent\n";
        return searchFailed;
    }
    return devices.empty() ? noDevice : devicesListed;
}

// Help and version exit with 0 and never search. Lookup and local-address problems are usage
// errors (2); any exception from the search itself becomes status 3.
int run(const std::vector<std::string>& arguments) {
    const RbfindCommand command = parseRbfindArguments(arguments);
    switch (command.action) {
    case RbfindCommand::Action::usageError:
        return reportUsageError(command.error);
    case RbfindCommand::Action::help:
        std::cout << rbfindUsage();
        return devicesListed;
    case RbfindCommand::Action::version:
        std::cout << "rbfind " RBFIND_VERSION "\n";
        return devicesListed;
    case RbfindCommand::Action::search:
        break;
    }
    RbfindOptions options = command.options;
    // Logging is enabled before the host lookup, so the lookup and the search are both logged.
    if (options.verbose) {
        // Diagnostics can quote texts from the network: they pass the same filter.
        logging::enableLogging(boost::make_shared<TerminalSafeStream>(std::cerr), logging::debug);
    }
    try {
        if (!options.search.unicastHosts.empty()) {
            HostLookup lookup = lookUpHosts(options.search.unicastHosts);
            if (!lookup.error.empty()) {
                return reportUsageError(lookup.error);
            }
            // The search then sees only resolved IPv4 addresses, which searchForFirst expects.
            options.search.unicastHosts = std::move(lookup.addresses);
        }
        if (!options.search.localAddresses.empty()) {
            if (const std::string problem = checkLocalAddresses(options.search.localAddresses);
                !problem.empty()) {
                return reportUsageError(problem);
            }
        }
        // watchDevices returns only after SIGINT or SIGTERM, and that always counts as success.
        if (options.watch) {
            watchDevices(options);
            return devicesListed;
        }
        return searchAndPrint(options);
    } catch (const std::exception& error) {
        std::cerr << "rbfind: search failed: " << terminalSafe(error.what()) << '\n';
    } catch (...) {
        std::cerr << "rbfind: search failed: unknown error\n";
    }
    return searchFailed;
}

} // namespace

} // namespace velmor::cli

int main(int argc, char** argv) {
    // The program name is skipped only when argc is above 0; with argc 0 the range is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return velmor::cli::run(arguments);
}
