#pragma once

#include <string>
#include <vector>

namespace platform::media {

// The PCMs that ALSA announces (its device hints) for playback or for capture and that open for
// that direction right now, in ALSA's order; the "null" sink is left out. Empty on a machine
// without sound hardware. Tests point ALSA at a configuration of their own with
// ALSA_CONFIG_PATH.
std::vector<std::string> playbackDevices();
std::vector<std::string> captureDevices();

// Their numbers: 0 when the computer has no device of that kind.
int playbackDeviceCount();
int captureDeviceCount();

} // namespace platform::media
