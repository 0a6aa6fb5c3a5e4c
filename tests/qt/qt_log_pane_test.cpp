// The Linux window's log pane shows the action log: what other threads write reaches it
// later, in one insertion, and must still come out as the log's text, across its cuts
// and a clear, with each "\r\n" as the pane's own line break.
#include <QTest>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/action_log.h"
#include "app/qt/finder_window.h"
#include "app/qt/qt_controls.h"
#include "qt_test_support.h"

namespace velmor::qt {
namespace {

QString shownAs(const std::u16string& text) {
    return QString::fromStdU16String(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

TEST(QtLogPane, ShowsTheLogAcrossItsCutsAndAClear) {
    testing::headlessApplication();
    FinderMainWindow window([](int) {});
    window.show();
    ActionLog log;
    const QtLogPane pane(window.logPane(), window.gate(), log);
    log.append(u"from the GUI thread", true); // shown at once
    EXPECT_EQ(window.logPane().toPlainText(), QStringLiteral("from the GUI thread\n"));

    // Enough to pass the capacity several times, in pieces of different sizes, some lines
    // ending in "\r\n" and some in "\n", the cuts falling anywhere.
    bool done = false;
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            const std::u16string piece(static_cast<std::size_t>(1000 + i * 7919 % 90000),
                                       static_cast<char16_t>(u'a' + i % 26));
            log.append(piece + u"\n", false);
            log.append(piece, true);
            if (i == 20) {
                log.clear();
            }
        }
        QMetaObject::invokeMethod(
            &window, [&done] { done = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(testing::serveEventsUntil([&] { return done && pane.caughtUp(); }));
    worker.join();
    EXPECT_GT(log.extent().begin, 0u);
    EXPECT_TRUE(window.logPane().toPlainText() == shownAs(log.text()));
    window.gate().close();
}

} // namespace
} // namespace velmor::qt
