/*
 * Turns the dialog's events into work for the device list sync, the search worker, the timer and
 * the action log. The worker runs DeviceListSync::runPass, and a failed pass is written to the
 * log. Questions about a row look up the row's item data in the sync's table. Host lookups are
 * answered at once or on detached threads, which report only while a shared Lookups flag is open,
 * so teardown closes that flag first and then stops the timer and the worker.
 */
#include "app/finder_controller.h"

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include <boost/algorithm/string/trim.hpp>

#include "app/wide_text.h"
#include "finder/device_details.h"
#include "finder/diagnosis.h"
#include "net/host_lookup.h"
#include "net/local_subnets.h"

namespace velmor {

FinderController::FinderController(FinderWindow& window, DeviceListControl& list,
                                   ActionLog& actionLog, PageOpener& opener, PeriodicTimer& timer,
                                   DeviceSearch& search)
    : finderWindow(window), listBox(list), pageOpener(opener), searchTimer(timer), log(actionLog),
      sync(search, list, log),
      worker([this](std::stop_token stop) { sync.runPass(std::move(stop)); },
             [this](const std::string& error) {
                 log.append(u"Search failed: " + widenText(error), true);
             }) {}

FinderController::~FinderController() {
    {
        // A lookup that ends from now on changes nothing.
        const std::lock_guard lock(lookups->mutex);
        // A lookup thread holds this same mutex while it reports, so once this block ends no
        // thread can still call tell(), which captures this.
        lookups->open = false;
    }
    searchTimer.stop();
    worker.requestExit();
    // join waits for a pass that may still be talking to the list.
    worker.join();
}

void FinderController::initialise(LogColumnWidths measured) {
    widths = measured;
    worker.start();
    // Each tick only signals the worker, and the search runs on the worker's thread.
    searchTimer.start(searchPeriod, [this] { searchNow(); });
    finderWindow.postSearch();
}

void FinderController::searchNow() {
    worker.signal();
}

void FinderController::showLog() {
    if (logIsHidden) {
        setLogShown(true);
    }
}

void FinderController::hideLog() {
    if (!logIsHidden) {
        setLogShown(false);
    }
}

void FinderController::clearLog() {
    log.clear();
}

void FinderController::close() {
    finderWindow.destroy();
}

void FinderController::destroyed() {
    searchTimer.stop();
    worker.requestExit();
    // The worker is only asked to exit here; the destructor joins it.
    finderWindow.quit(0);
}

void FinderController::setLogShown(bool shown) {
    finderWindow.showLogColumn(shown, shown ? widths.expanded : widths.compact);
    logIsHidden = !shown;
}

std::optional<DeviceEntry> FinderController::entryForRow(int row) {
    if (row < 0) {
        return std::nullopt;
    }
    // The row's item data picks the entry rather than its index, because the sorted list moves
    // rows as others are added or removed.
    return sync.entryForItemData(listBox.itemData(row));
}

void FinderController::openRow(int row) {
    const std::optional<DeviceEntry> entry = entryForRow(row);
    if (!entry) {
        return;
    }
    log.append(u"Doble click on " + widenText(entry->serial) + u"\n", false);
    // The address is used as it stands: the records only ever hold IPv4 texts.
    pageOpener.open(u"http://" + widenText(entry->address) + u"/");
}

std::string FinderController::rowDetails(int row) {
    const std::optional<DeviceEntry> entry = entryForRow(row);
    // lastSearch() is never null, so its servers are read directly; a row without an entry gives
    // an empty text.
    return entry ? deviceDetailsText(*entry, sync.lastSearch()->servers) : std::string();
}

std::optional<std::string> FinderController::rowText(int row, RowField field) {
    const std::optional<DeviceEntry> entry = entryForRow(row);
    if (!entry) {
        return std::nullopt;
    }
    return field == RowField::address ? entry->address : entry->serial;
}

void FinderController::askHost(const std::string& given) {
    const std::string host = boost::algorithm::trim_copy(given);
    if (host.empty()) {
        return;
    }
    // The window hears the outcome by hostLookedUp() in any case, from whichever thread.
    const auto tell = [this, host](const HostLookup& lookup) {
        for (const std::string& address : lookup.addresses) {
            sync.addHost(address);
        }
        finderWindow.hostLookedUp(host, lookup.error);
    };
    // An address or a subnet is answered at once: no thread is needed for it.
    if (needsNoResolver(host)) {
        tell(lookUpHosts({host}));
        return;
    }
    // Detached: a resolver can take its time, and the window may close meanwhile.
    std::thread([tell, host, shared = lookups] {
        const HostLookup lookup = lookUpHosts({host});
        const std::lock_guard lock(shared->mutex);
        if (shared->open) {
            tell(lookup);
        }
    }).detach();
}

std::string FinderController::diagnosisText() const {
    const std::shared_ptr<const LastSearch> last = sync.lastSearch();
    if (!last->searched) {
        return "No search has finished yet.\n";
    }
    Diagnosis diagnosis = diagnose(last->statistics, last->servers, SelectionMode::window,
                                   last->listed, false, enumerateLocalSubnets());
    addFirewallFindings(diagnosis, last->missing > 0);
    // A host asked by unicast answered over a route: it is within reach.
    const std::vector<std::string> asked = sync.hosts();
    std::erase_if(diagnosis.reachability, [&asked](const ReachabilityFinding& finding) {
        return std::find(asked.begin(), asked.end(), finding.subject) != asked.end();
    });
    return velmor::diagnosisText(diagnosis);
}

} // namespace velmor
