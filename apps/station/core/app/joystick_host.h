#pragma once

#include <cstdint>

namespace KLV {

// The main window as the keyboard setting reaches it: it (re)opens or closes the serial PTZ
// keyboard. The main window sets itself while it exists. GUI thread.
class JoystickHost {
public:
    virtual ~JoystickHost() = default;
    virtual void setJoystick(bool enabled, int32_t portChoice) = 0;
};

void setJoystickHost(JoystickHost* host);
JoystickHost* joystickHost();

} // namespace KLV
