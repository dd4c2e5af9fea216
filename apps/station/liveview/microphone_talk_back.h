#pragma once

#include <memory>
#include <vector>

#include "apps/station/core/app/station_parts.h"
#include "apps/station/liveview/talkback_distribution.h"
#include "shared/audio_capture.h"

namespace KLV {

class Viewer;

// Talk-back from the station's microphone: one capture, 8000 Hz mono, whose buffers the
// distributor hands to every viewer in talk-back mode. The viewers must outlive it.
class MicrophoneTalkBack final : public TalkBackPair {
public:
    static constexpr int SampleRate = 8000;
    static constexpr int Channels = 1;

    explicit MicrophoneTalkBack(std::vector<Viewer*> viewers);
    // The program's talk-back: over the main window's viewers.
    static std::unique_ptr<TalkBackPair> overMainWindow();

    // False when the computer has no microphone that takes the format, or it does not start.
    bool start() override;
    void stop() override;

private:
    std::vector<Viewer*> viewers_;
    GrabberCBEx distributor_;
    // Goes first: no buffer reaches the distributor once it is gone.
    std::unique_ptr<AudioCapture> capture_;
};

} // namespace KLV
