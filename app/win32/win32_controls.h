// The shell's list and log over the dialog's Win32 controls. A call on the list that
// needs its answer is a SendMessageW, which the dialog's thread serves in order, also for
// calls from the worker; what needs no answer from another thread (a row's item data, a
// deletion) is queued, in order with the rest. Once the dialog is being destroyed the
// calls fail at once. The log's changes reach its pane on the dialog's thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/action_log.h"
#include "app/front_end.h"
#include "app/win32/control_hook.h"

namespace velmor::win32 {

// Whether the dialog still serves its controls' messages. Cleared on WM_DESTROY, before
// the controls go, so that no thread waits for a window that is leaving.
class DialogLife {
public:
    bool alive() const { return isAlive.load(); }
    void end() { isAlive.store(false); }

    // When the dialog's thread last served a call that the worker made on the list: the
    // log pane catches up while none is coming. On the dialog's thread only.
    void noteCallServed() { lastCall = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point lastCallServed() const { return lastCall; }

private:
    std::atomic<bool> isAlive{true};
    std::chrono::steady_clock::time_point lastCall{};
};

// The sorted list box IDC_DEVICE_LIST. A pass adds and deletes rows by the thousand, and
// drawing the list after each change cost Wine about a millisecond a row, ten times the
// change itself: a change holds the list's drawing, which resumes controlUpdatePeriod
// later with all the changes made by then. Under Wine each message another thread sends
// also costs a round trip through the Wine server, so the two calls whose result the
// caller cannot see, setting item data and deleting a row, are queued when they come from
// another thread; any list message that reaches the list makes the queued changes first.
class ListBoxControl : public DeviceListControl {
public:
    ListBoxControl(HWND listBox, DialogLife& life);
    ~ListBoxControl() override;
    ListBoxControl(const ListBoxControl&) = delete;
    ListBoxControl& operator=(const ListBoxControl&) = delete;
    int addString(std::u16string_view text) override;
    void setItemData(int index, std::int64_t data) override;
    std::int64_t itemData(int index) override;
    int count() override;
    void deleteString(int index) override;

private:
    struct Change {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam, LRESULT failed) const;
    void queue(Change change); // sends it instead when on the list's thread
    // On the list's thread:
    LRESULT intercept(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT change(UINT message, WPARAM wParam, LPARAM lParam);
    void makeQueuedChanges();
    void resumeDrawing();

    HWND list;
    DialogLife& dialog;
    DWORD listThread;
    bool drawingHeld = false;   // on the list's thread only
    std::mutex state;           // guards the two members below
    std::vector<Change> queued; // in the order the calls came
    bool queuePosted = false;   // the list has been asked to make the queued changes
    ControlHook hook;           // last: made after the state it uses, ended before it
};

// The action log shown in the read-only multi-line edit IDC_LOG, with the log's own line
// breaks: once caught up, the pane's text is the log's. Its text limit is raised on
// creation so that the log's cap, not the control, bounds the pane.
//
// Under Wine one EM_REPLACESEL into this word-wrapped pane costs 10 to 30 ms however
// short the text, and 0.15 ms more a line, and a pass writes thousands of lines. So the
// pane's thread brings the pane up to the log in steps: first a cut at the log's front,
// then the text appended, in pieces of whole lines sized to take about 25 ms each, when
// the worker has not waited on the list for a moment (or the pane for half a second). A
// message that reads the pane's text brings it fully up to date first.
class EditLogPane : public LogView {
public:
    // Shows `log` from now on, as its view; the pane starts empty.
    EditLogPane(HWND edit, DialogLife& life, ActionLog& log);
    ~EditLogPane() override;
    EditLogPane(const EditLogPane&) = delete;
    EditLogPane& operator=(const EditLogPane&) = delete;

    void logChanged() override;
    // Whether the pane shows all of the log (the benchmark's figure). Any thread.
    bool caughtUp() const;

private:
    // Characters [start, end) of the pane replaced with `text` (negative positions as the
    // control takes them), or with `whole` its text emptied.
    struct PaneChange {
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::wstring text;
        bool whole = false;
        bool made = false;
    };
    // On the pane's thread:
    LRESULT intercept(UINT message, WPARAM wParam, LPARAM lParam);
    void step();
    bool makeOneChange(std::size_t pieceLimit); // false once the pane is up to date
    void apply(const PaneChange& change);

    HWND edit;
    const DialogLife& dialog;
    ActionLog& actionLog;
    std::atomic<bool> stepsAsked{false}; // a step will come
    // The part of the log's history the pane shows; written on the pane's thread only.
    std::atomic<std::uint64_t> shownBegin{0};
    std::atomic<std::uint64_t> shownEnd{0};
    std::size_t pieceLimit = 4096; // on the pane's thread only, as is the member below
    std::chrono::steady_clock::time_point postponedSince{};
    ControlHook hook; // last: made after the state it uses, ended before it
};

// The shell's "open" verb on the page's address: the user's default browser.
class ShellPageOpener : public PageOpener {
public:
    void open(std::u16string_view url) override;
};

// The dialog's window timer IDT_SEARCH; its WM_TIMER messages come to tick().
class DialogTimer : public PeriodicTimer {
public:
    explicit DialogTimer(HWND dialog) : window(dialog) {}
    void start(std::chrono::milliseconds period, std::function<void()> onTick) override;
    void stop() override;
    void tick() const;

private:
    HWND window;
    std::function<void()> onTick;
};

// Posted to the dialog when a host asked for has been refused: the dialog takes the
// refusals with DialogWindow::takeRefusals().
inline constexpr UINT hostRefusedMessage = WM_APP + 0x244;

// A host that "Ask a host..." could not ask, and why.
struct HostRefusal {
    std::string host;
    std::string reason;
};

// The dialog window: the log column shown or hidden, commands, destruction, the quit, and
// the outcome of a host's lookup brought to the dialog's thread.
class DialogWindow : public FinderWindow {
public:
    explicit DialogWindow(HWND dialog) : window(dialog) {}
    void showLogColumn(bool shown, int width) override;
    void postSearch() override;
    void destroy() override;
    // From the lookup's thread: a refusal is kept and hostRefusedMessage posted.
    void hostLookedUp(const std::string& host, const std::string& problem) override;
    void quit(int exitCode) override;

    // The refusals that came since the last call, in order; on the dialog's thread.
    std::vector<HostRefusal> takeRefusals();

private:
    HWND window;
    std::mutex refusalsMutex;
    std::vector<HostRefusal> refusals;
};

// The wide text as the NUL-terminated UTF-16 string the window functions take, and back.
std::wstring windowText(std::u16string_view text);
std::u16string shellText(std::wstring_view text);

} // namespace velmor::win32
