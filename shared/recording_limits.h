#pragma once

#include <cstdint>

// The event samples one recording file holds at most, for the recorder and the station alike: the
// recorder goes on in a new file before one would hold more, and the station reads no more of one
// file. A camera reports far fewer in the longest recording; on the station's side the bound keeps
// the records of a hostile file small (6.7 MB) and its import short.
inline constexpr uint32_t kMaxRecordingEventSamples = 20000;
