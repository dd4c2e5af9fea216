#include "apps/ActiveX/control/streaming/held_recording.h"

#include <utility>

void HeldRecording::expect(int64_t lostAtMs)
{
    std::lock_guard guard(lock_);
    lostAtMs_ = lostAtMs;
}

bool HeldRecording::hold(const std::optional<RecordingStart>& continuation)
{
    std::lock_guard guard(lock_);
    if (!lostAtMs_)
        return false;
    if (!continuation) {
        // A failed reconnect tears down again: what is held stays held. With nothing held, the
        // recording had ended by itself before the stream was lost.
        if (!held_)
            lostAtMs_.reset();
        return false;
    }
    held_ = continuation;
    // The time a timed recording has left counts from its last picture. A resumed one that got
    // no picture before it was lost again thus keeps the end it had.
    endMs_.reset();
    if (continuation->durationSeconds > 0)
        endMs_ = *lostAtMs_ + int64_t{continuation->durationSeconds} * 1000;
    return !std::exchange(outageTold_, true);
}

void HeldRecording::picturesCame()
{
    std::lock_guard guard(lock_);
    outageTold_ = false;
}

std::optional<RecordingStart> HeldRecording::release(int64_t nowMs)
{
    std::lock_guard guard(lock_);
    lostAtMs_.reset();
    std::optional<RecordingStart> start = std::exchange(held_, std::nullopt);
    const std::optional<int64_t> end = std::exchange(endMs_, std::nullopt);
    if (!start || !end)
        return start;
    const int64_t leftSeconds = (*end - nowMs) / 1000;
    if (leftSeconds <= 0)
        return std::nullopt;
    start->durationSeconds = static_cast<int32_t>(leftSeconds);
    return start;
}

bool HeldRecording::isHeld()
{
    std::lock_guard guard(lock_);
    return held_.has_value();
}

void HeldRecording::drop()
{
    std::lock_guard guard(lock_);
    lostAtMs_.reset();
    held_.reset();
    endMs_.reset();
    outageTold_ = false;
}
