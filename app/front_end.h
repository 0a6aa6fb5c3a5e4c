// What a window front end (Qt on Linux, Win32 on Windows) provides to the shell. Each
// interface is what the shell needs of the window and nothing more, so the shell's logic
// runs unchanged against either window and against test fakes.
//
// The worker calls the list from its own thread. A front end serves such a call on its
// GUI thread and returns when it is done, serving calls in the order they come (as
// SendMessageW does), and must not hold a lock of its own while the GUI thread may wait
// for it. A call whose result the caller cannot see (setting item data, deleting a row)
// may instead be queued, as long as every later call is served after it. Once the window
// is gone, calls return at once with the failure values below instead of blocking. The
// log's text is the shell's: a window is only told that it changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmor {

// The sorted device list box.
class DeviceListControl {
public:
    static constexpr int listError = -1;
    // The list could not store the row (LB_ERRSPACE).
    static constexpr int listErrorSpace = -2;

    virtual ~DeviceListControl() = default;
    // Inserts a row at its sorted position (rows sort by their text as a Windows sorted
    // list box sorts them: compareRowTexts() in finder/device_rows.h) and returns that
    // position, or a negative failure value: listError, or listErrorSpace when the list
    // has no room for it.
    virtual int addString(std::u16string_view text) = 0;
    // The item data of the row at `index`; setting an index that does not exist does
    // nothing, reading one gives listError.
    virtual void setItemData(int index, std::int64_t data) = 0;
    virtual std::int64_t itemData(int index) = 0;
    // The number of rows, or listError.
    virtual int count() = 0;
    // Deletes the row at `index`; an index that does not exist is ignored.
    virtual void deleteString(int index) = 0;
};

// The read-only multi-line log pane, which shows the shell's ActionLog (app/action_log.h).
class LogView {
public:
    virtual ~LogView() = default;
    // The log changed: text was appended, its front cut, or it was cleared. Called on the
    // thread that changed it, any thread, without the log's lock. From another thread it
    // must return without waiting for the GUI thread, which brings the pane up to the log
    // (ActionLog::read) soon after.
    virtual void logChanged() = 0;
};

// Opens a device's web page in the user's default browser; a failure is silent.
class PageOpener {
public:
    virtual ~PageOpener() = default;
    virtual void open(std::u16string_view url) = 0;
};

// A repeating timer whose ticks the front end delivers on its GUI thread.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
    virtual void start(std::chrono::milliseconds period, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
};

// The main window itself.
class FinderWindow {
public:
    virtual ~FinderWindow() = default;
    // Shows or hides the log column (its label, pane and four buttons) and sets the outer
    // width to `width`, keeping the window's position and height.
    virtual void showLogColumn(bool shown, int width) = 0;
    // Queues the first search for the GUI thread, to be handed to
    // FinderController::searchNow() once the event loop runs.
    virtual void postSearch() = 0;
    // Destroys the window; the front end then calls FinderController::destroyed().
    virtual void destroy() = 0;
    // The outcome of FinderController::askHost(`host`): `problem` is empty when the host
    // is asked from the next search on, else the reason it cannot be, for the user. Called
    // on a thread of the lookup's own: the window shows it on its GUI thread.
    virtual void hostLookedUp(const std::string& host, const std::string& problem) = 0;
    // Ends the event loop with `exitCode` as the process's exit status.
    virtual void quit(int exitCode) = 0;
};

} // namespace velmor
