// The main dialog's behaviour without a window system. A front end creates its window
// and controls, measures the widths, then feeds the controller its events; the
// controller runs the worker, the timer and the log and tells the window what to show.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

    // The lab's questions, for a window's menus, tooltips and dialogs; on the GUI thread.
    // The record of the row's device, as a person reads it; empty for a row without one.
    std::string rowDetails(int row);
    // The row's device's address or serial as the table holds them (the record's bytes),
    // for the clipboard; none for a row without a device.
    enum class RowField { address, serial };
    std::optional<std::string> rowText(int row, RowField field);
    // "Ask a host...": `host`, an IPv4 address or a name as the user typed it (blanks
    // around it are dropped; an empty text asks nothing), is resolved on a thread of its
    // own, so that a slow resolver never holds up the window, which hears the outcome by
    // FinderWindow::hostLookedUp; an address or a subnet needs no resolver and is answered
    // at once, on the caller's thread. A host that resolves is asked by unicast, beside
    // multicast, from the next search on.
    void askHost(const std::string& host);
    // Asks `address` (IPv4, resolved already) as askHost() does; kept once.
    void addHost(const std::string& address) { sync.addHost(address); }
    std::vector<std::string> askedHosts() const { return sync.hosts(); }
    // "Why is nothing listed?": the diagnosis of the latest search, as rbfind --diagnose
    // tells it, or that none has finished yet.
    std::string diagnosisText() const;

    bool logHidden() const { return logIsHidden; }
    ActionLog& actionLog() { return log; }

private:
    void setLogShown(bool shown);
    // The device of the list row `row`, found by the row's item data as a double click
    // finds it; none when the row carries no device of the table.
    std::optional<DeviceEntry> entryForRow(int row);

    // Whether the controller still takes the outcomes of lookups, which may end after it.
    struct Lookups {
        std::mutex mutex;
        bool open = true;
    };

    FinderWindow& finderWindow;
    DeviceListControl& listBox;
    PageOpener& pageOpener;
    PeriodicTimer& searchTimer;
    ActionLog& log;
    DeviceListSync sync;
    SearchWorker worker;
    LogColumnWidths widths;
    bool logIsHidden = true;
    std::shared_ptr<Lookups> lookups = std::make_shared<Lookups>();
};

} // namespace velmor
