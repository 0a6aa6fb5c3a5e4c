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

void QtDeviceList::setItemData(int index, std::int64_t data) {
    gui.run([this, index, data] {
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
    gui.run([this, index] { delete list.takeItem(index); });
}

int QtDeviceList::selectedIndex() {
    return gui.run(listError, [this] {
        const QListWidgetItem* item = list.currentItem();
        return item != nullptr && item->isSelected() ? list.row(item) : listError;
    });
}

QtLogControl::QtLogControl(QPlainTextEdit& widget, GuiGate& gate)
    : edit(widget), gui(gate), selection(widget.textCursor()) {
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(flushPeriod);
    QObject::connect(&flushTimer, &QTimer::timeout, [this] { flush(); });
}

int QtLogControl::length() const {
    return std::max(0, edit.document()->characterCount() - 1) + static_cast<int>(gathered.size());
}

std::uint32_t QtLogControl::textLength() {
    return gui.run(std::uint32_t{0}, [this] { return static_cast<std::uint32_t>(length()); });
}

void QtLogControl::setSelection(std::int32_t start, std::int32_t end) {
    gui.run([this, start, end] {
        const int total = length();
        const auto clamp = [total](std::int32_t position) {
            return position < 0 || position > total ? total : position;
        };
        selectsEnd = clamp(start) == total && clamp(end) == total;
        if (selectsEnd) {
            return;
        }
        flush();
        selection = QTextCursor(edit.document());
        selection.setPosition(clamp(start));
        selection.setPosition(clamp(end), QTextCursor::KeepAnchor);
        edit.setTextCursor(selection);
    });
}

void QtLogControl::replaceSelection(std::u16string_view text) {
    const bool fromGuiThread = QThread::currentThread() == edit.thread();
    gui.run([this, fromGuiThread, replacement = withPaneLineBreaks(text)] {
        if (selectsEnd) {
            gathered += replacement;
            if (fromGuiThread) {
                flush();
            } else if (!flushTimer.isActive()) {
                flushTimer.start();
            }
            return;
        }
        selection.insertText(replacement);
        edit.setTextCursor(selection); // the caret behind the new text, kept in view
    });
}

void QtLogControl::setText(std::u16string_view text) {
    gui.run([this, replacement = withPaneLineBreaks(text)] {
        gathered.clear();
        flushTimer.stop();
        edit.setPlainText(replacement);
        selection = edit.textCursor();
        selectsEnd = false;
    });
}

void QtLogControl::flush() {
    flushTimer.stop();
    if (gathered.isEmpty()) {
        return;
    }
    selection = QTextCursor(edit.document());
    selection.movePosition(QTextCursor::End);
    selection.insertText(gathered);
    gathered.clear();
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
