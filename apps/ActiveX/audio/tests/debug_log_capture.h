#pragma once

#include "platform/base/debug_log.h"

#include <string>
#include <utility>

// Collects the text of the debug log while it lives.
class DebugLogCapture {
public:
    DebugLogCapture()
    {
        platform::setDebugLogSink([this](const std::string& text) { text_ += text; });
    }
    ~DebugLogCapture() { platform::setDebugLogSink({}); }
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;

    // What was logged since the last take.
    std::string take() { return std::exchange(text_, {}); }

private:
    std::string text_;
};
