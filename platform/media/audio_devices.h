#pragma once

namespace platform::media {

// Number of playback devices that can be opened right now: the PCMs ALSA announces for output
// (its device hints), the "null" sink left out, each opened briefly to make sure it works.
// 0 on a machine without sound hardware. Tests point ALSA at a configuration of their own with
// ALSA_CONFIG_PATH.
int playbackDeviceCount();
// The same for capture (microphones): the PCMs announced for input that open for capture.
int captureDeviceCount();

} // namespace platform::media
