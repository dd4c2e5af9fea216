/*
 * Puts the two audio uploaders behind the TalkbackUploader port. UploaderPort owns one uploader
 * and forwards connect, start and disconnect to it. sendFrame works only when a host-fed pointer
 * was given. The host-fed maker passes the same object both as the owned uploader and as that
 * pointer.
 */
#include "apps/ActiveX/control/streaming/client_uploaders.h"

#include "apps/ActiveX/audio/audio_uploader.h"

namespace {

// One uploader behind the port; only the host-fed one takes frames.
class UploaderPort final : public TalkbackUploader {
public:
    UploaderPort(std::unique_ptr<KLV::AudioUploader> uploader, AudioUploader2* hostFed)
        : uploader_(std::move(uploader)), hostFed_(hostFed)
    {
    }

    bool connect(const std::string& host, int32_t port, const std::string& path, int32_t codecIndex) override
    {
        return uploader_->connect(host, port, path, codecIndex);
    }
    bool start() override { return uploader_->start(); }
    bool disconnect() override { return uploader_->disconnect(); }
    bool sendFrame(const uint8_t* pcm, int32_t bytes) override
    {
        return hostFed_ != nullptr && hostFed_->sendFrame(pcm, bytes);
    }

private:
    std::unique_ptr<KLV::AudioUploader> uploader_;
    // Non-owning. It points at the object uploader_ owns for the host-fed port and is null for the
    // microphone port, where sendFrame returns false.
    AudioUploader2* const hostFed_;
};

} // namespace

std::unique_ptr<TalkbackUploader> makeMicrophoneUploader()
{
    std::unique_ptr<KLV::AudioUploader> uploader = KLV::AudioUploader::create();
    if (!uploader)
        return nullptr;
    return std::make_unique<UploaderPort>(std::move(uploader), nullptr);
}

std::unique_ptr<TalkbackUploader> makeHostFedUploader()
{
    std::unique_ptr<AudioUploader2> uploader = AudioUploader2::create();
    if (!uploader)
        return nullptr;
    // The raw pointer is taken before the move and stays valid while the port owns the object.
    AudioUploader2* hostFed = uploader.get();
    return std::make_unique<UploaderPort>(std::move(uploader), hostFed);
}
