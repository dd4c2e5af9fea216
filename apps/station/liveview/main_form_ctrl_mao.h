#pragma once

#include <cstdint>

#include "apps/station/core/forms/ui_control.h"

namespace KLV {

// The listener of the main window's picture buttons: presses and clicks become the toolbar's
// commands by button id (layouts, recording, snapshot, rotation, full screen, lock, the camera's
// web page, configuration, eMap, log, pan-tilt-zoom, sound, playback, minimise, IP finder, exit,
// the channel buttons and the strip). The web page, configuration, eMap and IP finder are for the
// administrator only. One instance, created on first use. GUI thread.
class MainFormCtrlMAO : public UIControlMsgAgent {
public:
    static MainFormCtrlMAO* getInstance();
    // Deletes the listener; true.
    static bool release();

    // Press: the zoom buttons start zooming, the sound toggle switches the current viewer's sound.
    bool onLButtonDown(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;
    // Click: the button's command.
    bool onLButtonUp(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;
    bool onMouseMove(UIControl*, uint32_t, int32_t, int32_t) override { return true; }

private:
    MainFormCtrlMAO() = default;
};

} // namespace KLV
