#include "apps/ActiveX/control/streaming/video_frame_scan.h"

namespace {

bool isVopStartAt(const uint8_t* frame, size_t size, size_t at)
{
    return at + 4 <= size && frame[at] == 0 && frame[at + 1] == 0 && frame[at + 2] == 1 &&
           frame[at + 3] == 0xB6;
}

} // namespace

int32_t findVopStart(const uint8_t* frame, size_t size)
{
    if (frame == nullptr || size < 5)
        return 0;
    for (size_t at = 0; at + 4 <= size; ++at)
        if (isVopStartAt(frame, size, at))
            return static_cast<int32_t>(at);
    return static_cast<int32_t>(size - 3);
}

bool isMpeg4KeyFrame(const uint8_t* frame, size_t size)
{
    const size_t at = static_cast<size_t>(findVopStart(frame, size));
    return isVopStartAt(frame, size, at) && at + 4 < size && (frame[at + 4] >> 6) == 0;
}

bool isH263KeyFrame(const uint8_t* frame, size_t size)
{
    return frame != nullptr && size > 4 && (frame[4] & 0x02) == 0;
}
