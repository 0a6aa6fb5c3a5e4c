#include "app/qt/finder_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>

// The logo and icon are compiled into the library; a static library's resources are
// registered by hand.
static void registerFinderResources() {
    Q_INIT_RESOURCE(finder);
}

namespace velmor::qt {

namespace {

// What assistive technology is told of the window: a dialog, as on Windows, not the
// unnamed "filler" of a plain widget. Qt asks the factories for every object it describes.
QAccessibleInterface* describeFinderWindow(const QString& /*className*/, QObject* object) {
    auto* window = dynamic_cast<FinderMainWindow*>(object);
    return window != nullptr ? new QAccessibleWidget(window, QAccessible::Dialog) : nullptr;
}

// The dialog template: its client size and the log column's controls, in dialog units.
constexpr int templateWidth = 235;
constexpr int templateHeight = 190;

struct ButtonPlace {
    const char* text;
    int x;
    void (FinderController::*intention)();
};

// In the order of LogButton.
constexpr std::array<ButtonPlace, 4> buttonPlaces{
    {{"Hide log", 235, &FinderController::hideLog},
     {"Search RBLKs", 465, &FinderController::searchNow},
     {"Clear log", 535, &FinderController::clearLog},
     {"Exit", 605, &FinderController::close}}};

} // namespace

FinderMainWindow::FinderMainWindow(std::function<void(int)> quitWith)
    : quitLoop(std::move(quitWith)), logo(this), devicesLabel(this), list(this), logLabel(this),
      log(this), buttons{QPushButton(this), QPushButton(this), QPushButton(this),
                         QPushButton(this)} {
    registerFinderResources();
    setWindowTitle(QStringLiteral("RB Device Finder"));
    // The template's font is a 10-point sans serif; its metrics give the dialog units.
    QFont dialogFont(QStringLiteral("Sans Serif"), 10);
    setFont(dialogFont);
    const QFontMetrics metrics(dialogFont);
    base = dialogBaseUnits(metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                           metrics.height());

    // Every control and the window itself on white.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    const QPixmap picture(QStringLiteral(":/rbfinder/logo.png"));
    logo.setPixmap(picture);
    logo.setGeometry(horizontalPixels(5, base), verticalPixels(5, base), picture.width(),
                     picture.height()); // the picture's own size, as SS_REALSIZEIMAGE
    devicesLabel.setText(QStringLiteral("Found devices (double click to open)"));
    place(devicesLabel, 90, 7, 140, 10);
    place(list, 90, 18, 140, 167);
    // Named for screen readers, which do not read the labels above the controls.
    list.setAccessibleName(QStringLiteral("Found devices"));
    log.setAccessibleName(QStringLiteral("Action log"));
    static const bool describedOnce = [] {
        QAccessible::installFactory(describeFinderWindow);
        return true;
    }();
    (void)describedOnce;
    placeLogColumn();
    connectDeviceList();
    // The log column lies beyond the right edge until "Show log" widens the window.
    setFixedSize(horizontalPixels(templateWidth, base), verticalPixels(templateHeight, base));

    // Linux window managers own the title bar's menu, so "Show log" is offered in the
    // window's context menu (with "Close", as the system menu ends) and as Ctrl+L.
    auto* showLog = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    QObject::connect(showLog, &QShortcut::activated, this,
                     [this] { ask(&FinderController::showLog); });
}

void FinderMainWindow::placeLogColumn() {
    logLabel.setText(QStringLiteral("Action log"));
    place(logLabel, 235, 7, 50, 10);
    place(log, 235, 18, 430, 147);
    log.setReadOnly(true);
    log.setUndoRedoEnabled(false);
    log.setLineWrapMode(QPlainTextEdit::NoWrap);
    // The dialog has no keyboard navigation: Tab must not reach the log column (which lies
    // beyond the window's edge while the log is hidden), and Space must not press an
    // unseen "Exit". The mouse still clicks the buttons and selects in the pane.
    log.setFocusPolicy(Qt::NoFocus);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        buttons[i].setFocusPolicy(Qt::NoFocus);
        buttons[i].setText(QString::fromLatin1(buttonPlaces[i].text));
        place(buttons[i], buttonPlaces[i].x, 170, 60, 15);
        QObject::connect(&buttons[i], &QPushButton::clicked, this,
                         [this, i] { ask(buttonPlaces[i].intention); });
    }
}

void FinderMainWindow::connectDeviceList() {
    // Every row is one line of the same font: without this the list measures the text of
    // every row again after each insertion or deletion, which made a pass over thousands
    // of instruments take minutes.
    list.setUniformItemSizes(true);
    list.setLayoutMode(QListView::Batched);
    // The rows' tooltips, also while another window has the focus.
    list.viewport()->installEventFilter(this);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    QObject::connect(&list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (controller != nullptr) {
            controller->openRow(list.row(item));
        }
    });
}

void FinderMainWindow::place(QWidget& widget, int x, int y, int cx, int cy) {
    widget.setGeometry(horizontalPixels(x, base), verticalPixels(y, base),
                       horizontalPixels(cx, base), verticalPixels(cy, base));
}

LogColumnWidths FinderMainWindow::logColumnWidths() const {
    const QRect listRect = list.geometry();
    const QRect logRect = log.geometry();
    return measureLogColumnWidths(0, width(), listRect.x() + listRect.width(),
                                  logRect.x() + logRect.width());
}

QPushButton& FinderMainWindow::button(LogButton which) {
    return buttons[static_cast<std::size_t>(which)];
}

void FinderMainWindow::showLogColumn(bool shown, int width) {
    for (QWidget* control : {static_cast<QWidget*>(&logLabel), static_cast<QWidget*>(&log)}) {
        control->setVisible(shown);
    }
    for (QPushButton& pushButton : buttons) {
        pushButton.setVisible(shown);
    }
    // A fixed size keeps the position and the height.
    setFixedSize(width, height());
}

void FinderMainWindow::postSearch() {
    QMetaObject::invokeMethod(
        this, [this] { ask(&FinderController::searchNow); }, Qt::QueuedConnection);
}

void FinderMainWindow::destroy() {
    if (destroyed) {
        return;
    }
    destroyed = true;
    gui.close(); // the worker and capture threads no longer wait for this thread
    hide();
    if (controller != nullptr) {
        controller->destroyed();
    }
}

void FinderMainWindow::quit(int exitCode) {
    quitLoop(exitCode);
}

void FinderMainWindow::closeEvent(QCloseEvent* event) {
    // The close box and Alt+F4 are the close command; the window goes by destroy().
    event->ignore();
    ask(&FinderController::close);
}

void FinderMainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillContextMenu(menu, event->globalPos());
    menu.exec(event->globalPos());
}

void FinderMainWindow::fillContextMenu(QMenu& menu, const QPoint& globalPos) {
    const QPoint inList = list.viewport()->mapFromGlobal(globalPos);
    if (list.viewport()->rect().contains(inList)) {
        if (const QListWidgetItem* item = list.itemAt(inList); item != nullptr) {
            addRowActions(menu, list.row(item));
        }
    }
    menu.addAction(QStringLiteral("Ask a host..."), this, [this] { askHost({}); });
    menu.addAction(QStringLiteral("Why is nothing listed?"), this, [this] { showDiagnosis(); });
    menu.addAction(QStringLiteral("Show log"), this, [this] { ask(&FinderController::showLog); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close"), this, [this] { ask(&FinderController::close); });
}

void FinderMainWindow::askHost(const QString& given) {
    bool accepted = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Ask a host"),
        QStringLiteral("IPv4 address or name of an instrument that multicast does not reach, "
                       "or a subnet such as 10.20.0.0/24:"),
        QLineEdit::Normal, given, &accepted);
    if (accepted && !text.trimmed().isEmpty()) {
        ask(&FinderController::askHost, text.trimmed().toStdString());
    }
}

void FinderMainWindow::hostLookedUp(const std::string& host, const std::string& problem) {
    if (problem.empty()) {
        return;
    }
    // Refused: the reason, then the question again with the text given.
    QMetaObject::invokeMethod(
        this,
        [this, host = QString::fromStdString(host), reason = QString::fromStdString(problem)] {
            if (destroyed) {
                return;
            }
            QMessageBox::warning(this, QStringLiteral("Ask a host"), reason);
            askHost(host);
        },
        Qt::QueuedConnection);
}

void FinderMainWindow::showDiagnosis() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Why is nothing listed?"));
    QVBoxLayout layout(&dialog);
    QPlainTextEdit report(&dialog);
    report.setReadOnly(true);
    report.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    report.setPlainText(controller != nullptr ? QString::fromStdString(controller->diagnosisText())
                                              : QString());
    report.setMinimumSize(horizontalPixels(320, base), verticalPixels(160, base));
    QDialogButtonBox closeAndCopy(QDialogButtonBox::Close, &dialog);
    QPushButton* copy =
        closeAndCopy.addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, &dialog,
                     [&report] { QGuiApplication::clipboard()->setText(report.toPlainText()); });
    QObject::connect(&closeAndCopy, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout.addWidget(&report);
    layout.addWidget(&closeAndCopy);
    dialog.exec();
}

FinderMainWindow::~FinderMainWindow() {
    list.viewport()->removeEventFilter(this);
}

bool FinderMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched == list.viewport()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QListWidgetItem* item = list.itemAt(help->pos());
        const QString text = item != nullptr && controller != nullptr
                                 ? QString::fromStdString(controller->rowDetails(list.row(item)))
                                 : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            // As plain text: a record's bytes must not be read as markup.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text.trimmed()),
                               list.viewport());
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FinderMainWindow::addRowActions(QMenu& menu, int row) {
    // The row is chosen as a click would choose it, then opened as a double click opens
    // it, log line included.
    menu.addAction(QStringLiteral("Open web page"), this, [this, row] {
        list.setCurrentRow(row);
        if (controller != nullptr) {
            controller->openRow(row);
        }
    });
    // The texts of the row's device as the table holds them: the record's bytes, read as
    // UTF-8.
    const auto copy = [this, row](FinderController::RowField field) {
        if (controller == nullptr) {
            return;
        }
        if (const std::optional<std::string> text = controller->rowText(row, field)) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
        }
    };
    menu.addAction(QStringLiteral("Copy address"), this,
                   [copy] { copy(FinderController::RowField::address); });
    menu.addAction(QStringLiteral("Copy serial"), this,
                   [copy] { copy(FinderController::RowField::serial); });
    menu.addSeparator();
}

template <typename Intention, typename... Arguments>
void FinderMainWindow::ask(Intention intention, const Arguments&... arguments) {
    if (controller != nullptr) {
        (controller->*intention)(arguments...);
    }
}

} // namespace velmor::qt
