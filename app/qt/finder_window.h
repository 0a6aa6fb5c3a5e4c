// The finder's main window in Qt Widgets: the dialog template's controls placed in dialog
// units, events handed to the shell's controller, and the window operations it asks for.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

#include "app/dialog_layout.h"
#include "app/finder_controller.h"
#include "app/front_end.h"
#include "app/qt/dialog_units.h"
#include "app/qt/gui_gate.h"

namespace velmor::qt {

// The log column's buttons, left to right.
enum class LogButton { hideLog, search, clearLog, exit };

class FinderMainWindow : public QWidget, public FinderWindow {
public:
    // `quitWith` ends the event loop with an exit status.
    explicit FinderMainWindow(std::function<void(int)> quitWith);
    // The rows' tooltip filter goes before the widgets: the list's viewport sends events
    // while the list is destroyed.
    ~FinderMainWindow() override;

    // The controller that the window's events go to; set before the window is shown.
    void attach(FinderController* finderController) { controller = finderController; }
    // The widths as the dialog measures them when it is created.
    LogColumnWidths logColumnWidths() const;

    QListWidget& deviceList() { return list; }
    QPlainTextEdit& logPane() { return log; }
    GuiGate& gate() { return gui; }
    QPushButton& button(LogButton which);
    DialogBaseUnits baseUnits() const { return base; }
    // The context menu for a right click at `globalPos`: on a row, the row's actions
    // ("Open web page", "Copy address", "Copy serial"), then "Ask a host...", "Why is
    // nothing listed?", "Show log" and "Close".
    void fillContextMenu(QMenu& menu, const QPoint& globalPos);

    // FinderWindow
    void showLogColumn(bool shown, int width) override;
    void postSearch() override;
    void destroy() override;
    // A refused host: the reason, then "Ask a host..." again with the text given.
    void hostLookedUp(const std::string& host, const std::string& problem) override;
    void quit(int exitCode) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget& widget, int x, int y, int cx, int cy);
    void placeLogColumn();
    void connectDeviceList();
    // Hands the user's intention to the controller, when there is one.
    template <typename Intention, typename... Arguments>
    void ask(Intention intention, const Arguments&... arguments);
    void addRowActions(QMenu& menu, int row);
    // "Ask a host...", its field holding `given`.
    void askHost(const QString& given);
    void showDiagnosis();

    std::function<void(int)> quitLoop;
    FinderController* controller = nullptr;
    DialogBaseUnits base;
    GuiGate gui{this};
    QLabel logo;
    QLabel devicesLabel;
    QListWidget list;
    QLabel logLabel;
    QPlainTextEdit log;
    std::array<QPushButton, 4> buttons; // Hide log, Search RBLKs, Clear log, Exit
    bool destroyed = false;
};

} // namespace velmor::qt
