// The Qt window headless, over fakes of the search and the browser.
#include "app/qt/finder_window.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/qt_controls.h"
#include "app/shell_fakes.h"
#include "qt_test_support.h"
#include "support/records.h"

namespace velmor::qt {
namespace {

using testing::listingServer;

// Members initialise in declaration order: the window exists before list and pane wrap its
// widgets, the log before the pane, and the fakes before the controller built from all of them.
struct Window {
    QApplication& application = testing::headlessApplication();
    std::vector<int> quits;
    // Each quit status is recorded so tests can check there was exactly one, with status 0.
    FinderMainWindow window{[this](int status) {
        quits.push_back(status);
    }};
    QtDeviceList list{window.deviceList(), window.gate()};
    ActionLog log;
    QtLogPane pane{window.logPane(), window.gate(), log};
    testing::FakeOpener opener;
    testing::FakeTimer timer;
    testing::FakeSearch search;
    // Held in a unique_ptr so the destructor can drop the controller inside closeAndEnd, before
    // the other members go.
    std::unique_ptr<FinderController> controller =
        std::make_unique<FinderController>(window, list, log, opener, timer, search);

    Window() {
        // The first search waits for the answer a test gives it (answerFirstSearch), or
        // for a release: the worker does not wait for the GUI thread to log.
        search.hold();
        window.attach(controller.get());
        controller->initialise(window.logColumnWidths());
        window.show();
        // Ctrl+L ("Show log") reaches an active window only.
        QApplication::setActiveWindow(&window);
        // EXPECT rather than ASSERT, since an ASSERT cannot stop a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The controller ends through the window's gate; the remaining members are then destroyed in
    // reverse order.
    ~Window() {
        closeAndEnd(window.gate(), [this] { controller.reset(); });
    }
    // Adds the answer first, then releases the held first search so it returns that answer.
    void answerFirstSearch(testing::FakeSearch::Answer answer) {
        search.add(std::move(answer));
        search.release();
    }
    std::string logText() { return window.logPane().toPlainText().toStdString(); }
    // Uses the window's own base units, so expected widths follow whatever font the window got.
    int horizontal(int dialogUnits) const {
        return horizontalPixels(dialogUnits, window.baseUnits());
    }
};

TEST(FinderWindow, ShowAndHideLogMoveBetweenTheTwoWidthsKeepingPositionAndHeight) {
    Window w;
    const QPoint position = w.window.pos();
    const int height = w.window.height();
    EXPECT_EQ(w.window.width(), w.horizontal(235));
    // A log pane that is hidden, or placed past the right edge, both count as not shown.
    EXPECT_FALSE(w.window.logPane().isVisibleTo(&w.window) &&
                 w.window.logPane().x() < w.window.width());
    QTest::keyClick(&w.window, Qt::Key_L, Qt::ControlModifier); // "Show log"
    // The widths are converted one by one, as the window does, so rounding matches:
    // 235+235+430−90−140 gives 670 units, each term rounded on its own.
    const int expanded = w.horizontal(235) + w.horizontal(235) + w.horizontal(430) -
                         w.horizontal(90) - w.horizontal(140);
    EXPECT_EQ(w.window.width(), expanded);
    EXPECT_TRUE(w.window.button(LogButton::exit).isVisible());
    QTest::mouseClick(&w.window.button(LogButton::hideLog), Qt::LeftButton);
    EXPECT_EQ(w.window.width(), w.horizontal(235));
    EXPECT_FALSE(w.window.logPane().isVisible());
    // Hiding the log changes width only; position and height stay.
    EXPECT_EQ(w.window.pos(), position);
    EXPECT_EQ(w.window.height(), height);
}

TEST(FinderWindow, ClearLogEmptiesThePane) {
    Window w;
    w.controller->actionLog().append(u"something", true);
    QTest::keyClick(&w.window, Qt::Key_L, Qt::ControlModifier);
    QTest::mouseClick(&w.window.button(LogButton::clearLog), Qt::LeftButton);
    EXPECT_EQ(w.logText(), "");
}

// Two fixtures, since each window quits only once.
TEST(FinderWindow, ExitButtonAndCloseBoxEachQuitWithZero) {
    Window exitButton;
    QTest::keyClick(&exitButton.window, Qt::Key_L, Qt::ControlModifier);
    QTest::mouseClick(&exitButton.window.button(LogButton::exit), Qt::LeftButton);
    EXPECT_EQ(exitButton.quits, std::vector<int>{0});
    EXPECT_FALSE(exitButton.window.isVisible());

    Window closeBox; // the window manager's close, as Alt+F4
    closeBox.window.close();
    EXPECT_EQ(closeBox.quits, std::vector<int>{0});
    EXPECT_FALSE(closeBox.window.isVisible());
}

// The dialog has no keyboard navigation: Tab never reaches the log column (beyond the
// window's edge while the log is hidden) and Space, Enter and Escape press nothing, with
// the log hidden and shown, wherever the focus starts.
TEST(FinderWindow, KeysNeitherMoveToTheLogColumnNorPressAnything) {
    // A fresh window for each state, so nothing from the first pass carries over.
    for (const bool logShown : {false, true}) {
        SCOPED_TRACE(logShown ? "log shown" : "log hidden");
        Window w;
        if (logShown) {
            QTest::keyClick(&w.window, Qt::Key_L, Qt::ControlModifier);
        }
        w.controller->actionLog().append(u"kept", false);
        QListWidget& list = w.window.deviceList();
        // Focus starts once on the window and once on the list.
        for (QWidget* start : {static_cast<QWidget*>(&w.window), static_cast<QWidget*>(&list)}) {
            start->setFocus();
            // Eight rounds of six keys give any focus move room to accumulate.
            for (int round = 0; round < 8; ++round) {
                for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter,
                                          Qt::Key_Escape, Qt::Key_Backtab}) {
                    QWidget* focused = QApplication::focusWidget();
                    QTest::keyClick(focused != nullptr ? focused : &w.window, key);
                    focused = QApplication::focusWidget();
                    // After every key, only the window, the list or no widget may hold focus.
                    EXPECT_TRUE(focused == nullptr || focused == &w.window || focused == &list)
                        << "focus on " << focused->metaObject()->className();
                }
            }
        }
        EXPECT_TRUE(w.quits.empty());
        EXPECT_TRUE(w.window.isVisible());
        // Unchanged, so no key toggled the log.
        EXPECT_EQ(w.controller->logHidden(), !logShown);
        EXPECT_NE(w.logText().find("kept"), std::string::npos); // not cleared
    }
}

TEST(FinderWindow, DoubleClickOpensTheRowsDeviceWhateverItsSortedPosition) {
    Window w;
    w.answerFirstSearch(
        {{listingServer("10.0.0.3", {"RB3"}), listingServer("10.0.0.1", {"RB1", "RB2"})}, ""});
    ASSERT_TRUE(testing::serveEventsUntil([&] { return w.window.deviceList().count() == 3; }));
    // The log line follows the rows; waiting for it also waits for the search's logging to finish.
    ASSERT_TRUE(testing::serveEventsUntil(
        [&] { return w.logText().find("devices in list: 3") != std::string::npos; }));
    QListWidget& list = w.window.deviceList();
    for (const int row : {2, 0}) {
        QListWidgetItem* item = list.item(row);
        const QPoint centre = list.visualItemRect(item).center();
        // The single click selects the row before the double click on it.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
    }
    EXPECT_EQ(w.opener.opened, (std::vector<std::string>{"http://10.0.0.3/", "http://10.0.0.1/"}));
    EXPECT_NE(w.logText().find("Doble click on RB3\nDoble click on RB1\n"), std::string::npos);
}

// A right click on a row offers its actions above the window's own; elsewhere only the
// window's. "Open web page" is the double click, log line included.
TEST(FinderWindow, RowActionsOpenAndCopyTheClickedRowsDevice) {
    Window w;
    w.answerFirstSearch(
        {{listingServer("10.0.0.3", {"RB3"}), listingServer("10.0.0.1", {"RB1"})}, ""});
    ASSERT_TRUE(testing::serveEventsUntil(
        [&] { return w.logText().find("devices in list: 2") != std::string::npos; }));
    QListWidget& list = w.window.deviceList();
    // Builds a fresh menu for a viewport point and returns it with its action texts; separators
    // show as empty texts.
    const auto menuAt = [&](const QPoint& inViewport) {
        auto menu = std::make_unique<QMenu>();
        w.window.fillContextMenu(*menu, list.viewport()->mapToGlobal(inViewport));
        std::vector<std::string> texts;
        for (QAction* action : menu->actions()) {
            texts.push_back(action->text().toStdString());
        }
        return std::make_pair(std::move(menu), texts);
    };
    // Fires every action whose text matches; a missing text fires nothing.
    const auto trigger = [](QMenu& menu, const char* text) {
        for (QAction* action : menu.actions()) {
            if (action->text() == QLatin1String(text)) {
                action->trigger();
            }
        }
    };
    // RB1 sorts before RB3, so the second row is RB3's.
    const QPoint secondRow = list.visualItemRect(list.item(1)).center(); // RB3, sorted
    auto [menu, texts] = menuAt(secondRow);
    EXPECT_EQ(texts, (std::vector<std::string>{"Open web page", "Copy address", "Copy serial", "",
                                               "Ask a host...", "Why is nothing listed?",
                                               "Show log", "", "Close"}));
    trigger(*menu, "Copy serial");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "RB3");
    trigger(*menu, "Copy address");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "10.0.0.3");
    trigger(*menu, "Open web page");
    EXPECT_EQ(w.opener.opened, std::vector<std::string>{"http://10.0.0.3/"});
    EXPECT_NE(w.logText().find("Doble click on RB3\n"), std::string::npos);

    // Two pixels above the viewport's bottom lies below both rows, so only the window's own
    // actions appear.
    const QPoint belowTheRows(secondRow.x(), list.viewport()->height() - 2);
    EXPECT_EQ(menuAt(belowTheRows).second,
              (std::vector<std::string>{"Ask a host...", "Why is nothing listed?", "Show log", "",
                                        "Close"}));
}

// A row's tooltip shows its device's record, as the shell tells it.
TEST(FinderWindow, ARowsTooltipIsItsDevicesRecord) {
    Window w;
    w.answerFirstSearch({{listingServer("10.0.0.3", {"RB3"})}, ""});
    ASSERT_TRUE(testing::serveEventsUntil(
        [&] { return w.logText().find("devices in list: 1") != std::string::npos; }));
    QListWidget& list = w.window.deviceList();
    const QPoint row = list.visualItemRect(list.item(0)).center();
    QHelpEvent help(QEvent::ToolTip, row, list.viewport()->mapToGlobal(row));
    // A ToolTip help event sent directly instead of a real mouse hover.
    QApplication::sendEvent(list.viewport(), &help);
    // Plain text made rich, whose spaces do not break and whose lines end in <br>.
    QString shown = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
    // Turns the rich text's non-breaking spaces and line breaks back into plain ones before
    // comparing.
    shown.replace(QChar::Nbsp, u' ').replace(QChar::LineSeparator, u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("Serial: RB3\nAddress: 10.0.0.3\n")))
        << shown.toStdString();
    // Hides the tooltip so it does not remain shown after the test.
    QToolTip::hideText();
}

TEST(FinderWindow, DoubleClickOnARowWithoutDeviceOpensNothing) {
    Window w;
    QListWidget& list = w.window.deviceList();
    // Added straight to the widget, so the row has no device behind it.
    list.addItem(QStringLiteral("RBLK - X - 10.0.0.9"));
    const QPoint centre = list.visualItemRect(list.item(0)).center();
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(w.opener.opened.empty());
}

// Rows go through QtDeviceList::addString; "rb1", added after "RB1", lands behind it.
TEST(FinderWindow, ListSortsInTheShellsRowOrderNewRowsBehindTheirEquals) {
    Window w;
    for (const std::u16string_view row : {u"RB-1", u"RBa", u"RB1", u"RB_1", u"rb1"}) {
        w.list.addString(row);
    }
    std::vector<std::string> rows;
    for (int at = 0; at < w.window.deviceList().count(); ++at) {
        rows.push_back(w.window.deviceList().item(at)->text().toStdString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"RB_1", "RB1", "rb1", "RB-1", "RBa"}));
}

// A screen reader hears a dialog holding a named list and a named log.
TEST(FinderWindow, AssistiveTechnologyHearsADialogWithANamedListAndLog) {
    Window w;
    const QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w.window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "RB Device Finder");
    const auto name = [](QWidget& widget) {
        return QAccessible::queryAccessibleInterface(&widget)
            ->text(QAccessible::Name)
            .toStdString();
    };
    EXPECT_EQ(name(w.window.deviceList()), "Found devices");
    EXPECT_EQ(name(w.window.logPane()), "Action log");
}

// advance and height feed dialogBaseUnits; units is the amount converted; x and y are the expected
// pixels.
struct UnitCase {
    int advance, height, units;
    int x, y;
};

TEST(DialogUnits, ConvertAsWindowsDoes) {
    // Base units from the 52 letters' advance; MulDiv rounds halves away from zero.
    static_assert(dialogBaseUnits(312, 16).x == 6); // 12 per letter pair: 6
    static_assert(dialogBaseUnits(338, 16).x == 7); // 6.5 per letter rounds up
    static_assert(dialogBaseUnits(337, 16).x == 6); // just under 6.5
    // Worked: 416 over 52 letters gives base x 8, so 235×8/4 = 470, and 235×16/8 = 470; with 312
    // and 13, 235×6/4 = 352.5 rounds to 353 and 235×13/8 = 381.875 rounds to 382.
    for (const UnitCase& c : {UnitCase{312, 13, 235, 353, 382}, UnitCase{416, 16, 235, 470, 470},
                              UnitCase{338, 15, 5, 9, 9}, UnitCase{338, 15, 2, 4, 4}}) {
        const DialogBaseUnits base = dialogBaseUnits(c.advance, c.height);
        EXPECT_EQ(horizontalPixels(c.units, base), c.x) << c.units;
        EXPECT_EQ(verticalPixels(c.units, base), c.y) << c.units;
    }
}

} // namespace
} // namespace velmor::qt
