#pragma once

#include <cstdint>
#include <string>

namespace KLV {

// The viewers and channels as the live-apply operations of the use-case object reach them. The
// main window implements it and sets itself while it exists; without it nothing is applied. GUI
// thread.
class LiveViewSettings {
public:
    virtual ~LiveViewSettings() = default;

    // Viewer number (1 to 36): false when it does not exist or its control refuses.
    virtual bool setViewerFreeSpaceLimit(int32_t number, int32_t megabytes) = 0;
    virtual bool setViewerFreeSpaceRecycle(int32_t number, bool on) = 0;
    // Gives channel number its recording and snapshot folders, then its viewer; false when the
    // viewer does not exist (the channel's folders are set all the same).
    virtual bool setChannelFolders(int32_t number, const std::wstring& videoFolder,
                                   const std::wstring& snapshotFolder) = 0;
    // Closes an open serial PTZ keyboard, then opens it on the port choice when enabled.
    virtual void setJoystick(bool enabled, int32_t portChoice) = 0;
    // Viewer number (1 to 36) decodes key frames only, or all frames; false when it does not
    // exist or its control refuses.
    virtual bool setViewerKeyFramesOnly(int32_t number, bool keyFramesOnly) = 0;
    virtual bool setViewerRenderFPSFactor(int32_t number, int32_t factor) = 0;
    // The number of the current viewer; 0 without one.
    virtual int32_t currentViewerNumber() = 0;
};

void setLiveViewSettings(LiveViewSettings* settings);
LiveViewSettings* liveViewSettings();

} // namespace KLV
