#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KLV {

// What a PTZ keyboard drives: the cameras of the viewers and the main window's choice of viewer.
class JoystickTarget {
public:
    virtual ~JoystickTarget() = default;
    // Sends a PTZ request to the camera of viewer number; nothing when there is no such viewer.
    virtual void sendRequest(int32_t number, const std::wstring& uri) = 0;
    // The keyboard addressed viewer number last.
    virtual void addressViewer(int32_t number) = 0;
};

// Turns the Pelco-P and Pelco-D frames of a PTZ keyboard into PTZ requests. Every complete frame
// is decoded in order; an incomplete one at the end waits for the next bytes; a frame whose
// checksum does not match is dropped and the search goes on one byte later. A move is sent once
// the keyboard has produced no other move for more than 200 ms, so that a held key sends one
// request; zoom, focus and stop are sent at once. Times are milliseconds of a monotonic clock.
class PelcoDecoder {
public:
    static constexpr int64_t MoveSettleMs = 200;

    explicit PelcoDecoder(JoystickTarget& target) : target_(target) {}

    void feed(const uint8_t* bytes, size_t count, int64_t nowMs);
    // Sends the pending move when it is due.
    void sendPendingMove(int64_t nowMs);
    // Milliseconds until the pending move is due (0: now), -1 without one.
    int64_t msUntilPendingMove(int64_t nowMs) const;

private:
    enum Direction : int32_t { None = -1, Right = 2, Left = 4, Up = 8, Down = 16 };

    // Decodes one frame whose checksum matched: channel, both command bytes and both speeds.
    void decode(int32_t channel, uint8_t command1, uint8_t command2, uint8_t panSpeed, uint8_t tiltSpeed,
                bool pelcoP, int64_t nowMs);
    void move(int32_t channel, Direction direction, uint8_t speed, int64_t nowMs);
    void zoomOrFocus(int32_t channel, const wchar_t* uri, const char* what);
    void stopAll(int32_t channel);

    JoystickTarget& target_;
    std::vector<uint8_t> carried_;
    bool active_ = false;
    int32_t lastDirection_ = None;
    uint8_t lastSpeed_ = 0;
    int64_t lastMoveMs_ = 0;
    bool movePending_ = false;
    int32_t pendingNumber_ = 0;
    std::wstring pendingRequest_;
};

} // namespace KLV
