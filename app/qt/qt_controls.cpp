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

QtLogControl::QtLogControl(QPlainTextEdit& widget, GuiGate& gate)
    : edit(widget), gui(gate), selection(widget.textCursor()) {
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(flushPeriod);
    QObject::connect(&flushTimer, &QTimer::timeout, [this] { flush(); });
    notePaneLength();
}

void QtLogControl::notePaneLength() {
    const int length = std::max(0, edit.document()->characterCount() - 1);
    const std::lock_guard lock(state);
    paneLength = length;
}

std::uint32_t QtLogControl::textLength() {
    const std::lock_guard lock(state);
    return gui.isOpen() ? static_cast<std::uint32_t>(paneLength + gathered.size()) : 0;
}

void QtLogControl::setSelection(std::int32_t start, std::int32_t end) {
    {
        const std::lock_guard lock(state);
        const auto total = static_cast<std::int32_t>(paneLength + gathered.size());
        const auto atEnd = [total](std::int32_t position) {
            return position < 0 || position >= total;
        };
        selectsEnd = atEnd(start) && atEnd(end);
        if (selectsEnd) {
            return;
        }
    }
    gui.run([this, start, end] {
        flush();
        const int length = std::max(0, edit.document()->characterCount() - 1);
        const auto clamp = [length](std::int32_t position) {
            return position < 0 || position > length ? length : position;
        };
        selection = QTextCursor(edit.document());
        selection.setPosition(clamp(start));
        selection.setPosition(clamp(end), QTextCursor::KeepAnchor);
        edit.setTextCursor(selection);
    });
}

void QtLogControl::replaceSelection(std::u16string_view text) {
    QString replacement = withPaneLineBreaks(text);
    if (QThread::currentThread() != edit.thread()) {
        const std::lock_guard lock(state);
        if (selectsEnd) {
            if (gui.isOpen()) {
                gathered += replacement;
                if (!flushPending) {
                    flushPending = true;
                    QMetaObject::invokeMethod(
                        &flushTimer, [this] { flushTimer.start(); }, Qt::QueuedConnection);
                }
            }
            return;
        }
    }
    gui.run([this, &replacement] {
        bool atEnd = false;
        {
            const std::lock_guard lock(state);
            atEnd = selectsEnd;
            if (atEnd) {
                gathered += replacement;
            }
        }
        if (atEnd) {
            flush();
            return;
        }
        selection.insertText(replacement);
        edit.setTextCursor(selection); // the caret behind the new text, kept in view
        notePaneLength();
    });
}

void QtLogControl::setText(std::u16string_view text) {
    gui.run([this, replacement = withPaneLineBreaks(text)] {
        {
            const std::lock_guard lock(state);
            gathered.clear();
            selectsEnd = false;
        }
        edit.setPlainText(replacement);
        selection = edit.textCursor();
        notePaneLength();
    });
}

bool QtLogControl::caughtUp() {
    const std::lock_guard lock(state);
    return gathered.isEmpty();
}

void QtLogControl::flush() {
    QString text;
    {
        const std::lock_guard lock(state);
        text.swap(gathered);
        flushPending = false;
        paneLength += static_cast<int>(text.size());
    }
    flushTimer.stop();
    if (text.isEmpty()) {
        return;
    }
    selection = QTextCursor(edit.document());
    selection.movePosition(QTextCursor::End);
    selection.insertText(text);
    edit.setTextCursor(selection); // the caret behind the new text, kept in view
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
