#pragma once

// The station's window tests use the tests' shared 1280 x 1024 offscreen display.
#include "tools/testsupport/offscreen_display.h"

namespace live_station {

using testsupport::OffscreenDisplay;

} // namespace live_station
