// The shell's list, log and timer over Qt widgets. Calls from other threads go through the
// gate.
#pragma once

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "app/action_log.h"
#include "app/front_end.h"
#include "app/qt/gui_gate.h"

namespace velmor::qt {

// The sorted device list over a QListWidget: rows sort by their text as compareRowTexts()
// orders them, and the item data lives in the item's user role.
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

// The action log shown in a read-only QPlainTextEdit, whose line break is "\n": a "\r\n"
// of the log shows as "\n". A pass writes thousands of lines from the worker, and
// putting each into the pane on its own (inserted, laid out, drawn) cost more than the
// pass itself: what other threads change reaches the pane at most every flushPeriod, in
// one insertion. What the GUI thread writes itself shows at once.
class QtLogPane : public LogView {
public:
    static constexpr std::chrono::milliseconds flushPeriod{30};

    // Shows `log` from now on, as its view; the pane starts empty.
    QtLogPane(QPlainTextEdit& widget, GuiGate& gate, ActionLog& log);
    ~QtLogPane() override;
    QtLogPane(const QtLogPane&) = delete;
    QtLogPane& operator=(const QtLogPane&) = delete;

    void logChanged() override;
    // Whether the pane shows all of the log (the benchmark's figure). Any thread.
    bool caughtUp() const;

private:
    // On the GUI thread: cuts from the pane what the log cut, appends what it appended.
    void catchUp();

    QPlainTextEdit& edit;
    GuiGate& gui;
    ActionLog& actionLog;
    QTimer flushTimer;
    std::atomic<bool> flushAsked{false};
    bool catchingUp = false; // on the GUI thread only
    // The part of the log's history the pane shows; written on the GUI thread only.
    std::atomic<std::uint64_t> shownBegin{0};
    std::atomic<std::uint64_t> shownEnd{0};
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
