// The shell's controls over the dialog's Win32 controls. A call that needs the control's
// answer is a SendMessageW, which the dialog's thread serves in order, also for calls
// from the worker and capture threads; what needs no answer from another thread (a row's
// item data, a deletion, every change of the log) is queued, in order with the rest.
// Once the dialog is being destroyed the calls fail at once.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "app/win32/control_hook.h"

namespace velmor::win32 {

// Whether the dialog still serves its controls' messages. Cleared on WM_DESTROY, before
// the controls go, so that no thread waits for a window that is leaving.
class DialogLife {
public:
    bool alive() const { return isAlive.load(); }
    void end() { isAlive.store(false); }

private:
    std::atomic<bool> isAlive{true};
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
    ListBoxControl(HWND listBox, const DialogLife& life);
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
    const DialogLife& dialog;
    DWORD listThread;
    bool drawingHeld = false;   // on the list's thread only
    std::mutex state;           // guards the two members below
    std::vector<Change> queued; // in the order the calls came
    bool queuePosted = false;   // the list has been asked to make the queued changes
    ControlHook hook;           // last: made after the state it uses, ended before it
};

// The read-only multi-line edit IDC_LOG. Its text limit is raised on creation so that the
// action log's cap, not the control, bounds the pane.
//
// Under Wine one EM_REPLACESEL into this word-wrapped pane costs 10 to 30 ms however
// short the text, and 0.15 ms more a line, and a pass writes thousands of lines. So the
// calls change an exact account of the text (the pane once its queued changes are made,
// then the tail appended at the end), which answers the lengths at once, from any thread,
// and the pane's thread brings the pane up to it: first the changes inside the pane (the
// log's cut), in order, then the tail, in pieces of whole lines sized to take about 25 ms
// each, when no other thread has waited on the dialog's controls for a moment (or the
// pane for half a second). A message that reads the pane's text brings it fully up to
// date first.
class EditLogControl : public LogControl {
public:
    EditLogControl(HWND edit, const DialogLife& life);
    ~EditLogControl() override;
    EditLogControl(const EditLogControl&) = delete;
    EditLogControl& operator=(const EditLogControl&) = delete;
    std::uint32_t textLength() override;
    void setSelection(std::int32_t start, std::int32_t end) override;
    void replaceSelection(std::u16string_view text) override;
    void setText(std::u16string_view text) override;
    // Whether the pane holds all the calls made (the benchmark's figure).
    bool caughtUp();

private:
    // Characters [start, end) of the pane replaced with `text` (negative positions as the
    // control takes them), or with `whole` its text.
    struct PaneChange {
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::wstring text;
        bool whole = false;
    };
    // Under the lock:
    void replace(std::uint32_t start, std::uint32_t end, std::wstring text);
    void askForSteps();
    // On the pane's thread:
    LRESULT intercept(UINT message, WPARAM wParam, LPARAM lParam);
    void step();
    bool makeOneChange(std::size_t pieceLimit); // false once the pane is up to date
    void apply(const PaneChange& change);

    HWND edit;
    const DialogLife& dialog;
    std::mutex state; // guards the members below down to stepsAsked, read by every thread
    std::uint32_t paneLength = 0;   // the pane's, with the queued changes made
    std::deque<PaneChange> changes; // to make in the pane, in order, before the tail's
    std::wstring tail;              // the text after the pane's
    std::uint32_t selectionStart = 0, selectionEnd = 0; // the shell's, over the whole text
    bool stepsAsked = false;                            // a step will come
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

// The dialog window: the log column shown or hidden, commands, destruction, the quit.
class DialogWindow : public FinderWindow {
public:
    explicit DialogWindow(HWND dialog) : window(dialog) {}
    void showLogColumn(bool shown, int width) override;
    void postSearch() override;
    void destroy() override;
    void quit(int exitCode) override;

private:
    HWND window;
};

// The wide text as the NUL-terminated UTF-16 string the window functions take.
std::wstring windowText(std::u16string_view text);

} // namespace velmor::win32
