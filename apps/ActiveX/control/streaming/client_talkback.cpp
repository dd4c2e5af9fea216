/*
 * Maps AudioTransEnc values to uploader codecs and runs talk-back. start checks for a capture
 * device, then, under the mutex, connects and starts the uploader chosen by source_, remembering
 * it in started_. stop disconnects that same uploader. restart drops a running talk-back, calls
 * pause outside the lock, and starts again only if restartPending_ is still set afterwards.
 */
#include "apps/ActiveX/control/streaming/client_talkback.h"

#include "platform/media/audio_devices.h"

namespace {

constexpr const wchar_t* kNoCaptureDevice = L"no audio input device in the system";

} // namespace

int32_t talkbackCodecIndex(int32_t audioTransEnc)
{
    switch (audioTransEnc) {
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 4;
    case 6:
    case 7:
    case 8:
        return audioTransEnc;
    default:
        return 0;
    }
}

ClientTalkback::ClientTalkback(ClientMessages& messages, TalkbackUploader* microphone,
                               TalkbackUploader* hostFed, std::function<int()> captureDeviceCount)
    : messages_(messages), microphone_(microphone), hostFed_(hostFed),
      captureDeviceCount_(captureDeviceCount ? std::move(captureDeviceCount)
                                             : platform::media::captureDeviceCount)
{
}

bool ClientTalkback::start(const std::string& host, int32_t httpPort)
{
    // The device check runs before the lock, even when talk-back already runs. With no capture
    // device, start returns false in that case too.
    if (captureDeviceCount_() == 0) {
        messages_.post(kMessageWarning, kNoCaptureDevice);
        return false;
    }
    std::lock_guard lock(mutex_);
    // Clearing restartPending_ here and in stop tells a pending restart that the host acted during
    // its pause.
    restartPending_ = false;
    if (started_ != nullptr)
        return true;
    TalkbackUploader* uploader = source_ != 0 ? hostFed_ : microphone_;
    // The codec and source are read at connect time. A failure leaves started_ null.
    if (uploader == nullptr || !uploader->connect(host, httpPort, kPath, talkbackCodecIndex(codec_)))
        return false;
    if (!uploader->start())
        return false;
    started_ = uploader;
    return true;
}

bool ClientTalkback::stop()
{
    std::lock_guard lock(mutex_);
    restartPending_ = false;
    if (started_ != nullptr)
        started_->disconnect();
    started_ = nullptr;
    return true;
}

bool ClientTalkback::isTransmitting() const
{
    std::lock_guard lock(mutex_);
    return started_ != nullptr;
}

void ClientTalkback::restart(const std::string& host, int32_t httpPort, const std::function<void()>& pause)
{
    {
        std::lock_guard lock(mutex_);
        if (started_ == nullptr)
            return;
        started_->disconnect();
        started_ = nullptr;
        restartPending_ = true;
    }
    // pause runs with the mutex free, so start or stop from another thread can proceed and clear
    // restartPending_.
    pause();
    {
        std::lock_guard lock(mutex_);
        if (!restartPending_)
            return; // stopped or started by the host meanwhile
    }
    start(host, httpPort);
}

void ClientTalkback::sendFrame(const AudioFrameRef& frame)
{
    // Frames go to the host-fed uploader whichever uploader started, or even when none did.
    if (hostFed_ != nullptr)
        hostFed_->sendFrame(reinterpret_cast<const uint8_t*>(frame.samples), frame.byteCount);
}
