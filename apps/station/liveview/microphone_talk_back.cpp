/*
 * Builds microphone talk-back over a list of viewers: the distributor gets the stored list, and
 * the capture is created to feed it. Because of member order, viewers_ is filled before
 * distributor_ uses it, so start and stop just pass through to a capture that may be null.
 */
#include "apps/station/liveview/microphone_talk_back.h"

#include "apps/station/liveview/main_form.h"

namespace KLV {

MicrophoneTalkBack::MicrophoneTalkBack(std::vector<Viewer*> viewers)
    : viewers_(std::move(viewers)), distributor_(viewers_),
      capture_(AudioCapture::create(distributor_, SampleRate, Channels))
{
}

std::unique_ptr<TalkBackPair> MicrophoneTalkBack::overMainWindow()
{
    return std::make_unique<MicrophoneTalkBack>(MainForm::getInstance()->getViewers());
}

bool MicrophoneTalkBack::start()
{
    return capture_ != nullptr && capture_->start();
}

void MicrophoneTalkBack::stop()
{
    if (capture_ != nullptr)
        capture_->stop();
}

} // namespace KLV
