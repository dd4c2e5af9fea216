#pragma once

namespace KLV {

class AppObject;

// Plugs the configuration dialog and the audio-upload group table into the application object.
void installStationSettings(AppObject& app);

} // namespace KLV
