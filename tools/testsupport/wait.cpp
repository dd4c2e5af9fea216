/*
 * Polls from the calling thread with sleeps in between.
 */
#include "tools/testsupport/wait.h"

#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // Past the bound done() is checked once more, so a condition met during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= giveUp)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testsupport
