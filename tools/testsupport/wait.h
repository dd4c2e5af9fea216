#pragma once

#include <chrono>
#include <functional>

// Waiting in tests for what other threads or processes bring about, without an event loop.
namespace testsupport {

// Polls done() every 10 ms until it holds or the bound passes; returns done().
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(15));

} // namespace testsupport
