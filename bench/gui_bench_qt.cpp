// rbfinder-gui-bench on Linux: the pass against the Qt window's own list and log (the
// log column shown), as the finder's worker drives them. Figures only; run it with
// QT_QPA_PLATFORM=offscreen. See gui_bench.h and bench/gui_bench.sh.
#include <QApplication>

#include <thread>

#include "app/qt/finder_window.h"
#include "app/qt/qt_controls.h"
#include "bench/gui_bench.h"

int main(int argc, char** argv) {
    using namespace velmor;
    QApplication application(argc, argv);
    bench::BenchSetup setup;
    setup.frontEnd = "qt";
    if (!bench::parseBenchArguments(argc, argv, setup)) {
        return 2;
    }
    bench::StallMeter stall;
    const bench::ThreadCpuClock guiCpu;
    qt::FinderMainWindow window([](int) {});
    window.showLogColumn(true, window.logColumnWidths().expanded);
    window.show();
    qt::QtDeviceList list(window.deviceList(), window.gate());
    ActionLog log;
    qt::QtLogPane pane(window.logPane(), window.gate(), log);

    std::thread driver([&] {
        bench::runGuiBench(setup, {list, log, pane, stall, guiCpu,
                                   [&window, &stall] {
                                       QMetaObject::invokeMethod(
                                           &window, [&stall] { stall.answered(); },
                                           Qt::QueuedConnection);
                                   },
                                   [&pane] {
                                       return pane.caughtUp();
                                   }});
        // Not quit(): that asks the window to close, which the window leaves to its controller.
        QMetaObject::invokeMethod(
            &application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    driver.join();
    window.gate().close();
    return 0;
}
