// The log pane over the dialog's edit control (EditLogControl in win32_controls.h).
#include "app/win32/win32_controls.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace velmor::win32 {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Our timer on the pane, apart from any the pane sets itself.
constexpr UINT_PTR stepTimer = 0x5243;
// Posted to the pane by a thread whose call left it behind the text.
constexpr UINT stepsMessage = WM_APP + 0x242;

// The steps: each should take about stepBudget; none comes while calls came within
// callPause, unless the pane has waited logPatience.
constexpr milliseconds stepBudget{25};
constexpr milliseconds callPause{20};
constexpr milliseconds logPatience{500};
constexpr std::size_t smallestPiece = 512;
constexpr std::size_t largestPiece = 1 << 20;
// The positions that select the end of the text, as the shell selects it.
constexpr std::int32_t endOfTextStart = -2;
constexpr std::int32_t endOfTextEnd = -1;

template <typename Work> steady_clock::duration measured(const Work& work) {
    const auto start = steady_clock::now();
    work();
    return steady_clock::now() - start;
}

// How much of `text` to put in at once: whole lines, as many as fit in `limit` characters,
// or the first line when it alone is longer. A line put in piece by piece would be laid
// out again for each piece.
std::size_t pieceLength(const std::wstring& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t lineEnd = text.rfind(L'\n', limit - 1);
    if (lineEnd == std::wstring::npos) {
        lineEnd = text.find(L'\n', limit);
    }
    return lineEnd == std::wstring::npos ? text.size() : lineEnd + 1;
}

} // namespace

EditLogControl::EditLogControl(HWND control, const DialogLife& life)
    : edit(control), dialog(life),
      hook(control, [this](UINT message, WPARAM wParam, LPARAM lParam) {
          return intercept(message, wParam, lParam);
      }) {
    // Zero asks for the largest limit a multi-line edit has (0x7FFFFFFE characters); the
    // default of 32,767 would stop the pane long before the log's cap.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    paneLength = static_cast<std::uint32_t>(hook.passOn(WM_GETTEXTLENGTH, 0, 0));
}

EditLogControl::~EditLogControl() {
    KillTimer(edit, stepTimer); // the pane may outlive us
}

std::uint32_t EditLogControl::textLength() {
    const std::lock_guard lock(state);
    return dialog.alive() ? paneLength + static_cast<std::uint32_t>(tail.size()) : 0;
}

void EditLogControl::setSelection(std::int32_t start, std::int32_t end) {
    const std::lock_guard lock(state);
    const auto total = paneLength + static_cast<std::uint32_t>(tail.size());
    // As an edit control takes them: a position below 0 or beyond the text is its end.
    const auto position = [total](std::int32_t given) {
        return given < 0 || static_cast<std::uint32_t>(given) > total
                   ? total
                   : static_cast<std::uint32_t>(given);
    };
    selectionStart = std::min(position(start), position(end));
    selectionEnd = std::max(position(start), position(end));
}

void EditLogControl::replaceSelection(std::u16string_view text) {
    // The control takes the text up to its first NUL.
    std::wstring wide = windowText(text.substr(0, text.find(u'\0')));
    const std::lock_guard lock(state);
    if (!dialog.alive()) {
        return;
    }
    const std::uint32_t caret = selectionStart + static_cast<std::uint32_t>(wide.size());
    replace(selectionStart, selectionEnd, std::move(wide));
    selectionStart = selectionEnd = caret;
    askForSteps();
}

void EditLogControl::setText(std::u16string_view text) {
    std::wstring wide = windowText(text.substr(0, text.find(u'\0')));
    const std::lock_guard lock(state);
    if (!dialog.alive()) {
        return;
    }
    // What was queued is replaced anyway.
    changes.clear();
    tail.clear();
    paneLength = static_cast<std::uint32_t>(wide.size());
    changes.push_back({0, 0, std::move(wide), true});
    selectionStart = selectionEnd = 0;
    askForSteps();
}

bool EditLogControl::caughtUp() {
    const std::lock_guard lock(state);
    return changes.empty() && tail.empty();
}

void EditLogControl::replace(std::uint32_t start, std::uint32_t end, std::wstring text) {
    if (start >= paneLength) { // all in the tail: no message needed
        tail.replace(start - paneLength, end - start, text);
        return;
    }
    // The part in the pane becomes a change there; what the range takes of the tail goes
    // at once. A change inside the pane and text added behind it come out the same in
    // either order, so the change may go in before the tail that came before it.
    const std::uint32_t paneEnd = std::min(end, paneLength);
    if (end > paneLength) {
        tail.erase(0, end - paneLength);
    }
    paneLength = paneLength - (paneEnd - start) + static_cast<std::uint32_t>(text.size());
    changes.push_back({static_cast<std::int32_t>(start), static_cast<std::int32_t>(paneEnd),
                       std::move(text), false});
}

void EditLogControl::askForSteps() {
    if (!stepsAsked) {
        // Should the post fail, the next call asks again.
        stepsAsked = PostMessageW(edit, stepsMessage, 0, 0) != FALSE;
    }
}

LRESULT EditLogControl::intercept(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case stepsMessage:
        // The first step waits a little, so that it takes what the next calls add.
        if (SetTimer(edit, stepTimer, timerPeriod(controlUpdatePeriod), nullptr) == 0) {
            while (makeOneChange(SIZE_MAX)) {
            }
        }
        return 0;
    case WM_TIMER:
        if (wParam != stepTimer) {
            break;
        }
        step();
        return 0;
    // What reads the text sees all of it.
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case EM_GETLINE:
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_LINEFROMCHAR:
    case EM_GETHANDLE:
        while (makeOneChange(SIZE_MAX)) {
        }
        break;
    default:
        break;
    }
    return hook.passOn(message, wParam, lParam);
}

void EditLogControl::step() {
    const auto now = steady_clock::now();
    // A thread waiting on the dialog's controls goes first: while one is making calls,
    // the pane waits, though not for ever.
    if (now - lastCallServed() < callPause) {
        if (postponedSince == steady_clock::time_point{}) {
            postponedSince = now;
        }
        if (now - postponedSince < logPatience) {
            SetTimer(edit, stepTimer, USER_TIMER_MINIMUM, nullptr);
            return;
        }
    }
    postponedSince = {};
    const std::size_t limit = pieceLimit;
    bool more = false;
    const auto taken = measured([&] { more = makeOneChange(limit); });
    // Larger pieces while they are cheap, smaller when one took too long.
    if (taken < stepBudget / 2) {
        pieceLimit = std::min(pieceLimit * 2, std::size_t{largestPiece});
    } else if (taken > stepBudget) {
        pieceLimit = std::max(pieceLimit / 2, std::size_t{smallestPiece});
    }
    KillTimer(edit, stepTimer);
    if (more) {
        SetTimer(edit, stepTimer, USER_TIMER_MINIMUM, nullptr);
    }
}

bool EditLogControl::makeOneChange(std::size_t limit) {
    PaneChange change;
    bool more = false;
    {
        const std::lock_guard lock(state);
        if (!changes.empty()) {
            change = std::move(changes.front());
            changes.pop_front();
        } else if (!tail.empty()) {
            // The tail's first piece becomes the pane's end: the text stays the same.
            const std::size_t length = pieceLength(tail, limit);
            change.text = tail.substr(0, length);
            tail.erase(0, length);
            change.start = endOfTextStart;
            change.end = endOfTextEnd;
            paneLength += static_cast<std::uint32_t>(length);
        } else {
            stepsAsked = false;
            return false;
        }
        more = !changes.empty() || !tail.empty();
        if (!more) {
            stepsAsked = false;
        }
    }
    apply(change);
    return more;
}

void EditLogControl::apply(const PaneChange& change) {
    // Under Wine a visible pane redraws its scroll bar at once on every change, about
    // 10 ms each time, whatever the edit's own WM_SETREDRAW says; the window's (which
    // clears WS_VISIBLE meanwhile) leaves one redraw for later, as for a hidden pane.
    const bool shown = (GetWindowLongPtrW(edit, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown) {
        DefWindowProcW(edit, WM_SETREDRAW, FALSE, 0);
    }
    if (change.whole) {
        hook.passOn(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(change.text.c_str()));
    } else {
        // Negative positions travel as their two's complement, as the control expects.
        hook.passOn(EM_SETSEL, static_cast<WPARAM>(static_cast<std::intptr_t>(change.start)),
                    static_cast<LPARAM>(change.end));
        hook.passOn(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(change.text.c_str()));
    }
    if (shown) {
        DefWindowProcW(edit, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(edit, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
    }
}

} // namespace velmor::win32
