// The log pane over the dialog's edit control (EditLogPane in win32_controls.h).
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
// Posted to the pane when the log changed while no step was coming.
constexpr UINT stepsMessage = WM_APP + 0x242;

// The steps: each should take about stepBudget; none comes while calls came within
// callPause, unless the pane has waited logPatience.
constexpr milliseconds stepBudget{25};
constexpr milliseconds callPause{20};
constexpr milliseconds logPatience{500};
constexpr std::size_t smallestPiece = 512;
constexpr std::size_t largestPiece = 1 << 20;
// The positions that select the end of the text, as the log's append selects it.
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
std::size_t pieceLength(std::u16string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t lineEnd = text.rfind(u'\n', limit - 1);
    if (lineEnd == std::u16string_view::npos) {
        lineEnd = text.find(u'\n', limit);
    }
    return lineEnd == std::u16string_view::npos ? text.size() : lineEnd + 1;
}

} // namespace

EditLogPane::EditLogPane(HWND control, DialogLife& life, ActionLog& log)
    : edit(control), dialog(life), actionLog(log),
      hook(control, [this](UINT message, WPARAM wParam, LPARAM lParam) {
          return intercept(message, wParam, lParam);
      }) {
    // Zero asks for the largest limit a multi-line edit has (0x7FFFFFFE characters); the
    // default of 32,767 would stop the pane long before the log's cap.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    hook.passOn(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    actionLog.setView(this);
    logChanged(); // what the log held before
}

EditLogPane::~EditLogPane() {
    actionLog.setView(nullptr);
    KillTimer(edit, stepTimer); // the pane may outlive us
}

void EditLogPane::logChanged() {
    // Should the post fail, the next change asks again.
    if (dialog.alive() && !stepsAsked.exchange(true) &&
        PostMessageW(edit, stepsMessage, 0, 0) == FALSE) {
        stepsAsked = false;
    }
}

bool EditLogPane::caughtUp() const {
    const ActionLog::Extent extent = actionLog.extent();
    return shownBegin == extent.begin && shownEnd == extent.end;
}

LRESULT EditLogPane::intercept(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case stepsMessage:
        // The first step waits a little, so that it takes what the next changes add.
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

void EditLogPane::step() {
    const auto now = steady_clock::now();
    // A thread waiting on the dialog's list goes first: while one is making calls, the
    // pane waits, though not for ever.
    if (now - dialog.lastCallServed() < callPause) {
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

bool EditLogPane::makeOneChange(std::size_t limit) {
    if (!dialog.alive()) {
        return false;
    }
    std::uint64_t begin = shownBegin;
    std::uint64_t end = shownEnd;
    PaneChange change;
    bool more = false;
    actionLog.read([&](std::u16string_view text, ActionLog::Extent extent) {
        if (extent.begin > begin) {
            // The log cut its front, or was cleared: the pane does the same first.
            change.whole = extent.begin >= end;
            change.end = change.whole ? 0 : static_cast<std::int32_t>(extent.begin - begin);
            begin = extent.begin;
            end = std::max(end, extent.begin);
        } else if (end < extent.end) {
            // The next piece of the appended text becomes the pane's end.
            const std::u16string_view rest = text.substr(end - extent.begin);
            const std::size_t length = pieceLength(rest, limit);
            change.text = windowText(rest.substr(0, length));
            change.start = endOfTextStart;
            change.end = endOfTextEnd;
            end += length;
        } else {
            stepsAsked = false; // under the log's lock, as below
            return;
        }
        more = end < extent.end;
        // Under the log's lock: a change after this read asks for steps again.
        if (!more) {
            stepsAsked = false;
        }
        change.made = true;
    });
    if (!change.made) {
        return false;
    }
    apply(change);
    shownBegin = begin;
    shownEnd = end;
    return more;
}

void EditLogPane::apply(const PaneChange& change) {
    // Under Wine a visible pane redraws its scroll bar at once on every change, about
    // 10 ms each time, whatever the edit's own WM_SETREDRAW says; the window's (which
    // clears WS_VISIBLE meanwhile) leaves one redraw for later, as for a hidden pane.
    const bool shown = (GetWindowLongPtrW(edit, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown) {
        DefWindowProcW(edit, WM_SETREDRAW, FALSE, 0);
    }
    if (change.whole) {
        hook.passOn(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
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
