// The Qt log pane gathers what other threads append and puts it in later: the shell must
// still see the same lengths, so the log's cap cuts the same text as on a plain pane.
#include <QTest>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/action_log.h"
#include "app/qt/finder_window.h"
#include "app/qt/qt_controls.h"
#include "app/shell_fakes.h"
#include "qt_test_support.h"

namespace velmor::qt {
namespace {

TEST(QtLogControl, GatheredAppendsCutAndEndAsOnAPlainPane) {
    QApplication& application = testing::headlessApplication();
    (void)application;
    FinderMainWindow window([](int) {});
    window.show();
    QtLogControl pane(window.logPane(), window.gate());
    velmor::testing::FakeLog plain;
    ActionLog qtLog(pane);
    ActionLog plainLog(plain);

    // Enough to pass the capacity several times, in pieces of different sizes, with the
    // pane's own line break (the Qt pane turns "\r\n" into it).
    std::u16string expected;
    bool done = false;
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            const std::u16string piece(static_cast<std::size_t>(1000 + i * 7919 % 90000),
                                       static_cast<char16_t>(u'a' + i % 26));
            qtLog.append(piece + u"\n", false);
            plainLog.append(piece + u"\n", false);
            EXPECT_EQ(pane.textLength(), plain.textLength()) << "after piece " << i;
        }
        QMetaObject::invokeMethod(
            &window, [&done] { done = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(testing::serveEventsUntil([&] { return done; }));
    worker.join();
    EXPECT_TRUE(testing::serveEventsUntil([&] {
        return window.logPane().toPlainText().size() == static_cast<qsizetype>(plain.wide().size());
    }));
    EXPECT_TRUE(window.logPane().toPlainText() == QString::fromStdU16String(plain.wide()));
    window.gate().close();
}

} // namespace
} // namespace velmor::qt
