// The Linux window's log pane under a pass's worth of lines: a worker thread appends
// them through the action log, as the pass does, while the GUI thread serves the calls.
// Prints, per run, the lines, the time the appends took, the GUI thread's CPU and its
// longest stall. Asserts nothing; run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "app/action_log.h"
#include "app/qt/finder_window.h"
#include "app/qt/qt_controls.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Figures {
    double wallMs = 0;
    double guiCpuMs = 0;
    double longestStallMs = 0;
};

// Appends `lines` lines from a worker thread while the event loop runs; the log column is
// shown when `shown`.
Figures appendLines(int lines, bool shown) {
    velmor::qt::FinderMainWindow window([](int) {});
    const velmor::LogColumnWidths widths = window.logColumnWidths();
    window.showLogColumn(shown, shown ? widths.expanded : widths.compact);
    window.show();
    velmor::ActionLog log;
    const velmor::qt::QtLogPane pane(window.logPane(), window.gate(), log);

    // A 1 ms tick measures how long the GUI thread was kept from its events.
    Figures figures;
    auto lastTick = Clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
        figures.longestStallMs = std::max(figures.longestStallMs, gap);
        lastTick = now;
    });
    ticker.start(1);

    const double cpuBefore = threadCpuMs();
    const auto start = Clock::now();
    bool done = false;
    std::thread worker([&] {
        for (int i = 0; i < lines; ++i) {
            const std::string serial = "RB" + std::to_string(10000 + i);
            log.append(std::u16string(u"device ") + std::u16string(serial.begin(), serial.end()) +
                           u" added\n",
                       false);
        }
        QMetaObject::invokeMethod(
            &window, [&done] { done = true; }, Qt::QueuedConnection);
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    figures.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // What is still to be drawn counts too.
    QCoreApplication::processEvents();
    figures.guiCpuMs = threadCpuMs() - cpuBefore;
    worker.join();
    ticker.stop();
    window.gate().close();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::printf("Log pane of the Linux window: lines appended by a worker thread through the\n"
                "action log. wall: the appends; gui cpu: the GUI thread's CPU meanwhile;\n"
                "stall: the GUI thread's longest time away from its events.\n\n");
    std::printf("%-10s %-8s %10s %12s %10s\n", "lines", "log", "wall ms", "gui cpu ms", "stall ms");
    for (const int lines : {1000, 5000, 20000}) {
        for (const bool shown : {false, true}) {
            const Figures f = appendLines(lines, shown);
            std::printf("%-10d %-8s %10.1f %12.1f %10.1f\n", lines, shown ? "shown" : "hidden",
                        f.wallMs, f.guiCpuMs, f.longestStallMs);
        }
    }
    return 0;
}
