#include "tools/testsupport/event_loop.h"

#include <QEventLoop>
#include <QTimer>

namespace testsupport {

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        // A short nested loop sleeps while nothing is queued, unlike a bare processEvents().
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

void processEventsFor(std::chrono::milliseconds span)
{
    processEventsUntil([] { return false; }, span);
}

} // namespace testsupport
