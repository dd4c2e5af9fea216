/*
 * Parses a PTZ keyboard's byte stream into Pelco-P and Pelco-D frames and turns them into camera
 * requests. feed keeps the unused tail in carried_ for the next call, and each valid frame goes
 * through decode to move, zoomOrFocus or stopAll. A move is only stored as pending; the caller
 * must call sendPendingMove, using msUntilPendingMove to know when. The flag active_ blocks zoom
 * and focus from the first move, zoom or focus until a stop frame clears it.
 */
#include "apps/station/liveview/pelco_decoder.h"

#include <cstdio>
#include <cwchar>

namespace KLV {

namespace {

constexpr uint8_t PelcoPStart = 0xA0;
constexpr uint8_t PelcoPEnd = 0xAF;
constexpr uint8_t PelcoDStart = 0xFF;
constexpr size_t PelcoPSize = 8;
constexpr size_t PelcoDSize = 7;

// The checksum of a Pelco-P frame is the XOR of bytes 0 to 6.
bool pelcoPChecks(const uint8_t* frame)
{
    uint8_t sum = 0;
    // The XOR covers the end marker at byte 6 too, and the result is compared with byte 7.
    for (size_t i = 0; i < 7; ++i)
        sum ^= frame[i];
    // A frame whose byte 6 is not the end marker fails, whatever its checksum.
    return frame[6] == PelcoPEnd && sum == frame[7];
}

// The checksum of a Pelco-D frame is the sum of bytes 1 to 5 modulo 256.
bool pelcoDChecks(const uint8_t* frame)
{
    uint8_t sum = 0;
    // The sum wraps at 256 through the uint8_t cast; the start byte is left out.
    for (size_t i = 1; i < 6; ++i)
        sum = uint8_t(sum + frame[i]);
    return sum == frame[6];
}

void debug(const char* what)
{
    // Every decoded action is traced to stderr.
    std::fprintf(stderr, "[CJoystick::HandleASuccessfulRead()] %s.\n", what);
}

} // namespace

void PelcoDecoder::feed(const uint8_t* bytes, size_t count, int64_t nowMs)
{
    // Bytes left over from the last call come first, so a frame split across reads is joined here.
    carried_.insert(carried_.end(), bytes, bytes + count);
    const uint8_t* data = carried_.data();
    const size_t size = carried_.size();
    size_t at = 0;
    while (at < size) {
        const size_t left = size - at;
        const uint8_t* frame = data + at;
        if (frame[0] == PelcoPStart) {
            // Too short yet, and still able to become a frame: wait for the next bytes.
            if (left < PelcoPSize && (left < 7 || frame[6] == PelcoPEnd))
                break;
            if (left >= PelcoPSize && pelcoPChecks(frame)) {
                // The P address gets 1 added, so address 0 drives channel 1; D addresses are used
                // as they are.
                decode(frame[1] + 1, frame[2], frame[3], frame[4], frame[5], true, nowMs);
                at += PelcoPSize;
                continue;
            }
        }
        if (frame[0] == PelcoDStart) {
            // A short D frame at the end waits for more bytes.
            if (left < PelcoDSize)
                break;
            if (pelcoDChecks(frame)) {
                decode(frame[1], frame[2], frame[3], frame[4], frame[5], false, nowMs);
                at += PelcoDSize;
                continue;
            }
        }
        // No valid frame starts here: move on by one byte and try again.
        ++at;
    }
    // Only the consumed bytes are removed; a waiting partial frame stays in carried_.
    carried_.erase(carried_.begin(), carried_.begin() + at);
}

void PelcoDecoder::decode(int32_t channel, uint8_t command1, uint8_t command2, uint8_t panSpeed,
                          uint8_t tiltSpeed, bool pelcoP, int64_t nowMs)
{
    // Zoom, focus and stop are taken only from frames with both speeds at 0.
    const bool noSpeeds = panSpeed == 0 && tiltSpeed == 0;
    if (command1 == 0) {
        switch (command2) {
        case Up:
        case Down:
            // Up and down use the tilt speed, and left and right the pan speed.
            move(channel, Direction(command2), tiltSpeed, nowMs);
            return;
        case Left:
        case Right:
            move(channel, Direction(command2), panSpeed, nowMs);
            return;
        case 32:
            if (noSpeeds)
                zoomOrFocus(channel, L"/ptz.cgi?rzoom=4", "Zoom IN");
            return;
        case 64:
            if (noSpeeds)
                zoomOrFocus(channel, L"/ptz.cgi?rzoom=-4", "Zoom OUT");
            return;
        case 128:
            // Focus far from the second command byte is taken only from D frames; P frames carry
            // it in the first byte.
            if (!pelcoP && noSpeeds)
                zoomOrFocus(channel, L"/ptz.cgi?rfocus=-7", "Focus FAR");
            return;
        case 0:
            if (noSpeeds)
                stopAll(channel);
            return;
        default:
            return;
        }
    }
    // A frame that sets the first command byte is taken only when the second byte and both speeds
    // are 0.
    if (command2 != 0 || !noSpeeds)
        return;
    // Focus near is 2 in P frames and 1 in D frames, and in P frames 1 means focus far.
    if (command1 == (pelcoP ? 2 : 1))
        zoomOrFocus(channel, L"/ptz.cgi?rfocus=7", "Focus NEAR");
    else if (pelcoP && command1 == 1)
        zoomOrFocus(channel, L"/ptz.cgi?rfocus=-7", "Focus FAR");
}

void PelcoDecoder::move(int32_t channel, Direction direction, uint8_t speed, int64_t nowMs)
{
    // Repeated frames of the same direction and speed change nothing, so a held key neither
    // restarts the delay nor sends again.
    if (direction == lastDirection_ && speed == lastSpeed_)
        return;
    lastDirection_ = direction;
    lastSpeed_ = speed;
    lastMoveMs_ = nowMs;
    active_ = true;
    const wchar_t* name = direction == Up     ? L"up"
                          : direction == Down ? L"down"
                          : direction == Left ? L"left"
                                              : L"right";
    wchar_t request[64];
    std::swprintf(request, std::size(request), L"/ptz.cgi?con_move=%ls&speed=%d", name, int(speed));
    // Replaces any pending move, so a new direction within the delay sends only the newest one.
    pendingRequest_ = request;
    pendingNumber_ = channel;
    movePending_ = true;
    target_.addressViewer(channel);
    debug(direction == Up     ? "motion UP"
          : direction == Down ? "motion DOWN"
          : direction == Left ? "motion LEFT"
                              : "motion RIGHT");
}

void PelcoDecoder::zoomOrFocus(int32_t channel, const wchar_t* uri, const char* what)
{
    // Ignored while a move, zoom or focus is active; only a stop frame clears active_.
    if (active_)
        return;
    active_ = true;
    target_.addressViewer(channel);
    debug(what);
    target_.sendRequest(channel, uri);
}

void PelcoDecoder::stopAll(int32_t channel)
{
    // Drops any pending move and forgets the last direction, so the next move is sent even if it
    // repeats the last one.
    movePending_ = false;
    active_ = false;
    lastDirection_ = None;
    lastSpeed_ = 0;
    target_.addressViewer(channel);
    debug("STOP ALL");
    for (const wchar_t* uri : {L"/ptz.cgi?con_move=stop", L"/ptz.cgi?rzoom=0", L"/ptz.cgi?rfocus=0"})
        target_.sendRequest(channel, uri);
}

void PelcoDecoder::sendPendingMove(int64_t nowMs)
{
    // Does nothing with no pending move or before it is due.
    if (msUntilPendingMove(nowMs) != 0)
        return;
    movePending_ = false;
    target_.sendRequest(pendingNumber_, pendingRequest_);
}

int64_t PelcoDecoder::msUntilPendingMove(int64_t nowMs) const
{
    if (!movePending_)
        return -1;
    // The move is due strictly after MoveSettleMs: with the last change at 1000, now 1150 gives 51
    // and now 1201 gives 0.
    const int64_t due = lastMoveMs_ + MoveSettleMs + 1;
    return due > nowMs ? due - nowMs : 0;
}

} // namespace KLV
