#include "app/finder_session.h"

namespace velmor {

FinderSession::FinderSession(FinderWindow& window, DeviceListControl& list, PageOpener& opener,
                             PeriodicTimer& timer, DeviceSearch& search, CapturedStreams streams)
    : captured(streams),
      finder(std::make_unique<FinderController>(window, list, log, opener, timer, search)) {}

FinderSession::~FinderSession() {
    endInOrder();
}

void FinderSession::start(LogColumnWidths widths) {
    finder->initialise(widths);
    capture = std::make_unique<ConsoleCapture>(log, captured);
    capture->start();
}

void FinderSession::end(const ServeWhile& serveWhile) {
    serveWhile([this] { endInOrder(); });
}

void FinderSession::endInOrder() {
    // Both writers of the log end here; the log itself stays, with the session.
    capture.reset();
    finder.reset();
}

} // namespace velmor
