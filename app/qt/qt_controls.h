// The shell's controls over Qt widgets. Calls from other threads go through the gate.
#pragma once

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <chrono>
#include <mutex>

#include "app/front_end.h"
#include "app/qt/gui_gate.h"

namespace velmor::qt {

// The sorted device list over a QListWidget: rows sort by their text as compareRowTexts() orders
// them, and
// the item data lives in the item's user role.
class QtDeviceList : public DeviceListControl {
public:
    QtDeviceList(QListWidget& widget, GuiGate& gate) : list(widget), gui(gate) {}
    int addString(std::u16string_view text) override;
    void setItemData(int index, std::int64_t data) override;
    std::int64_t itemData(int index) override;
    int count() override;
    void deleteString(int index) override;

private:
    QListWidget& list;
    GuiGate& gui;
};

// The log pane over a read-only QPlainTextEdit. Its line break is "\n", so a "\r\n" that
// the shell writes becomes "\n". A pass writes thousands of lines from the worker, and
// a round trip to the GUI thread for each call, with the pane inserting, laying out and
// drawing each line, cost more than the pass itself: the length and the end of the text
// are known here, so what other threads append at the end is gathered without waiting
// for the GUI thread, and goes into the pane at most every flushPeriod, in one insertion.
// The lengths the shell sees count the gathered text, so the log's cap works on the same
// numbers; any other change, and every change made on the GUI thread, is served there
// after the gathered text is put in.
class QtLogControl : public LogControl {
public:
    static constexpr std::chrono::milliseconds flushPeriod{30};

    QtLogControl(QPlainTextEdit& widget, GuiGate& gate);
    std::uint32_t textLength() override;
    void setSelection(std::int32_t start, std::int32_t end) override;
    void replaceSelection(std::u16string_view text) override;
    void setText(std::u16string_view text) override;
    // Whether the pane holds all that was appended (the benchmark's figure).
    bool caughtUp();

private:
    // On the GUI thread: puts the gathered text at the end of the pane, the caret behind
    // it, in view.
    void flush();
    void notePaneLength(); // on the GUI thread, after the pane changed

    QPlainTextEdit& edit;
    GuiGate& gui;
    QTextCursor selection; // the shell's selection between its calls, as the pane's is
    std::mutex state;      // guards the members below, which every thread reads
    int paneLength = 0;
    bool selectsEnd = false; // the selection is the empty one at the end of the text
    QString gathered;        // appended at the end, not yet in the pane
    bool flushPending = false;
    QTimer flushTimer;
};

// A QTimer on the GUI thread; its ticks run there.
class QtTimer : public PeriodicTimer {
public:
    void start(std::chrono::milliseconds period, std::function<void()> onTick) override;
    // From another thread the stop is queued to the GUI thread.
    void stop() override;

private:
    QTimer timer;
};

} // namespace velmor::qt
