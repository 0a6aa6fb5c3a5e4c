#include "app/qt/qt_controls.h"

#include <QString>
#include <QTextCursor>
#include <QThread>

#include <algorithm>

#include "finder/device_rows.h"
#include "finder/device_selection.h"

namespace velmor::qt {

namespace {

QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The pane's own line break.
QString withPaneLineBreaks(std::u16string_view text) {
    QString converted = toQString(text);
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return converted;
}

// The length of `text` in the pane: a "\r\n" is one character there.
qsizetype paneLength(std::u16string_view text) {
    qsizetype pairs = 0;
    for (std::size_t at = 1; at < text.size(); ++at) {
        pairs += text[at - 1] == u'\r' && text[at] == u'\n' ? 1 : 0;
    }
    return static_cast<qsizetype>(text.size()) - pairs;
}

} // namespace

int QtDeviceList::addString(std::u16string_view text) {
    return gui.run(listError, [this, row = toQString(text)] {
        const auto utf16 = [](const QString& string) {
            return std::u16string_view(reinterpret_cast<const char16_t*>(string.utf16()),
                                       static_cast<std::size_t>(string.size()));
        };
        // In the shell's row order, behind its equals.
        int low = 0;
        int high = list.count();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (compareRowTexts(utf16(list.item(middle)->text()), utf16(row)) <= 0) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        list.insertItem(low, row);
        return low;
    });
}

// The worker is the list's only writer and waits for no result of these two, so they are
// queued: a pass makes thousands.
void QtDeviceList::setItemData(int index, std::int64_t data) {
    gui.post([this, index, data] {
        if (QListWidgetItem* item = list.item(index)) {
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
        }
    });
}

std::int64_t QtDeviceList::itemData(int index) {
    return gui.run(std::int64_t{listError}, [this, index]() -> std::int64_t {
        const QListWidgetItem* item = list.item(index);
        return item != nullptr ? item->data(Qt::UserRole).toLongLong() : listError;
    });
}

int QtDeviceList::count() {
    return gui.run(listError, [this] { return list.count(); });
}

void QtDeviceList::deleteString(int index) {
    gui.post([this, index] { delete list.takeItem(index); });
}

QtLogPane::QtLogPane(QPlainTextEdit& widget, GuiGate& gate, ActionLog& log)
    : edit(widget), gui(gate), actionLog(log) {
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(flushPeriod);
    QObject::connect(&flushTimer, &QTimer::timeout, [this] { catchUp(); });
    edit.clear();
    actionLog.setView(this);
    logChanged(); // what the log held before
}

QtLogPane::~QtLogPane() {
    actionLog.setView(nullptr);
}

void QtLogPane::logChanged() {
    // A message that Qt raises while the pane catches up comes back here: it waits for
    // the timer instead of changing the pane in the middle.
    if (QThread::currentThread() == edit.thread() && !catchingUp) {
        catchUp();
        return;
    }
    if (!flushAsked.exchange(true)) {
        QMetaObject::invokeMethod(
            &flushTimer, [this] { flushTimer.start(); }, Qt::QueuedConnection);
    }
}

bool QtLogPane::caughtUp() const {
    const ActionLog::Extent extent = actionLog.extent();
    return shownBegin == extent.begin && shownEnd == extent.end;
}

void QtLogPane::catchUp() {
    // Cleared first, so that a change after the read below asks again.
    flushAsked = false;
    flushTimer.stop();
    if (!gui.isOpen()) {
        return;
    }
    std::uint64_t begin = shownBegin;
    std::uint64_t end = shownEnd;
    bool cleared = false;
    qsizetype kept = -1; // the pane's characters left by a cut at the front, if any
    QString appended;
    actionLog.read([&](std::u16string_view text, ActionLog::Extent extent) {
        if (extent.begin > begin) {
            cleared = extent.begin >= end;
            if (!cleared) {
                kept = paneLength(text.substr(0, end - extent.begin));
            }
            begin = extent.begin;
            end = std::max(end, extent.begin);
        }
        appended = withPaneLineBreaks(text.substr(end - extent.begin));
        end = extent.end;
    });
    catchingUp = true;
    if (cleared) {
        edit.clear();
    }
    QTextCursor cursor(edit.document());
    if (kept >= 0) {
        const qsizetype shown = edit.document()->characterCount() - 1;
        cursor.setPosition(static_cast<int>(std::max<qsizetype>(0, shown - kept)),
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (!appended.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(appended);
        edit.setTextCursor(cursor); // the caret behind the new text, kept in view
    }
    catchingUp = false;
    shownBegin = begin;
    shownEnd = end;
}

void QtTimer::start(std::chrono::milliseconds period, std::function<void()> onTick) {
    timer.disconnect();
    QObject::connect(&timer, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
    timer.start(period);
}

void QtTimer::stop() {
    if (QThread::currentThread() == timer.thread()) {
        timer.stop();
    } else {
        QMetaObject::invokeMethod(
            &timer, [this] { timer.stop(); }, Qt::QueuedConnection);
    }
}

} // namespace velmor::qt
