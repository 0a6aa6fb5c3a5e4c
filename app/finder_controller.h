// The main dialog's behaviour without a window system. A front end creates its window
// and controls, measures the widths, then feeds the controller its events; the
// controller runs the worker, the timer and the log and tells the window what to show.
#pragma once

#include <cstdint>
#include <optional>

#include "app/action_log.h"
#include "app/device_list_sync.h"
#include "app/dialog_layout.h"
#include "app/front_end.h"
#include "finder/device_search.h"
#include "finder/search_worker.h"

namespace velmor {

// The search period.
inline constexpr std::chrono::milliseconds searchPeriod{10'000};

class FinderController {
public:
    // `log` is the session's action log, which the controller and its worker write to.
    FinderController(FinderWindow& window, DeviceListControl& list, ActionLog& log,
                     PageOpener& opener, PeriodicTimer& timer, DeviceSearch& search);
    // Stops the timer and the worker and waits for the worker, whose pass may still be
    // talking to the list: a front end destroys the controller only once its list returns
    // at once (see front_end.h), or from a thread other than its GUI thread.
    ~FinderController();
    FinderController(const FinderController&) = delete;
    FinderController& operator=(const FinderController&) = delete;

    // The window exists: keeps its widths, starts the worker and the search timer and
    // posts the first search, which runs once the event loop does.
    void initialise(LogColumnWidths widths);

    // The user's intentions, on the GUI thread; each window turns its own events into them.
    // A search: "Search RBLKs", every tick of the search timer and the first search.
    // Searches asked for while one runs yield one more after it.
    void searchNow();
    // The device of the list row `row` (a double click, or "Open web page"): logs "Doble
    // click on " and its serial, and opens its web page. Nothing for a row that carries no
    // device of the table, or for a negative row (none selected).
    void openRow(int row);
    // "Show log" widens the window to show the log column, "Hide log" narrows it again;
    // each only in the other state.
    void showLog();
    void hideLog();
    // "Clear log" empties the log; the device list stays.
    void clearLog();
    // "Exit", the close box and the menu's "Close": the window is destroyed.
    void close();
    // The window is being destroyed: the worker is told to exit and the event loop ends
    // with exit status 0.
    void destroyed();

    // The device of the list row at `row`, found by the row's item data as a double click
    // finds it; none when the row carries no device of the table.
    std::optional<DeviceEntry> entryForRow(int row);

    bool logHidden() const { return logIsHidden; }
    ActionLog& actionLog() { return log; }
    const DeviceListSync& deviceList() const { return sync; }
    // Asks `host` (an IPv4 address) by unicast as well, from the next search on.
    void addHost(const std::string& host) { sync.addHost(host); }
    std::shared_ptr<const LastSearch> lastSearch() const { return sync.lastSearch(); }

private:
    void setLogShown(bool shown);

    FinderWindow& finderWindow;
    DeviceListControl& listBox;
    PageOpener& pageOpener;
    PeriodicTimer& searchTimer;
    ActionLog& log;
    DeviceListSync sync;
    SearchWorker worker;
    LogColumnWidths widths;
    bool logIsHidden = true;
};

} // namespace velmor
