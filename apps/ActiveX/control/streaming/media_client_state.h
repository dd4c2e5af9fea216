#pragma once

#include <cstdint>

// Life cycle of a streaming client's session.
enum MediaClientState : int32_t {
    kClientIdle = 0,
    kClientConnecting = 1,
    kClientPlaying = 2,
    kClientStopping = 3,
};
