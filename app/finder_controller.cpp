#include "app/finder_controller.h"

#include <string>

#include "app/wide_text.h"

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
    searchTimer.stop();
    worker.requestExit();
    worker.join();
}

void FinderController::initialise(LogColumnWidths measured) {
    widths = measured;
    worker.start();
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

} // namespace velmor
