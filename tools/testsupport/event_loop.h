#pragma once

#include <chrono>
#include <functional>

// Waiting in tests for what the GUI thread's queued work brings about.
namespace testsupport {

// Runs the event loop until done() holds or the bound passes; returns done().
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds bound = std::chrono::seconds(15));

// Runs the event loop for the whole span.
void processEventsFor(std::chrono::milliseconds span);

} // namespace testsupport
