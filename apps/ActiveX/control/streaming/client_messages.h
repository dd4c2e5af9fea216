#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

// Message levels of the messages a client hands its control (fired as OnError).
enum MessageLevel : int32_t {
    kMessageError = 0,
    kMessageWarning = 1,
    kMessageNoAudioDevice = 2,
    kMessageDebug = 3,
};

struct ClientMessage {
    int32_t level;
    std::wstring text;
};

// The FIFO of messages between the client's threads and the control's 100 ms timer.
class ClientMessages {
public:
    static constexpr size_t kMaxTextLength = 383;

    // The text is cut to kMaxTextLength characters. False, and nothing queued, for a debug
    // message while debug messages are off.
    bool post(int32_t level, std::wstring text);
    std::optional<ClientMessage> pop();
    // Lets debug messages (level 3) through (SetDebug); off at first.
    void setDebug(bool on) { debug_ = on; }

private:
    std::mutex mutex_;
    std::deque<ClientMessage> messages_;
    std::atomic<bool> debug_{false};
};
