#pragma once

#include "apps/ActiveX/control/streaming/client_messages.h"
#include "apps/ActiveX/control/streaming/client_ports.h"
#include "shared/audio_frame_ref.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The uploaders' codec (TalkbackCodec) for a talk-back codec the control accepted as
// AudioTransEnc: 3 -> 1, 4 -> 2, 5 -> 4, 6 -> 6, 7 -> 7, 8 -> 8, anything else (2 included) -> 0.
int32_t talkbackCodecIndex(int32_t audioTransEnc);

// Talk-back from the operator to the camera through one of the client's two uploaders, chosen by
// AudioTransmitType when talk-back starts. The uploader that started is the one stopped, whatever
// the type says by then. Start and stop come from the control's thread and, at a reconnection,
// from the session thread.
class ClientTalkback {
public:
    static constexpr const char* kPath = "/audio/transmit.cgi";

    // The uploaders may be null: talk-back through them then fails to start.
    ClientTalkback(ClientMessages& messages, TalkbackUploader* microphone, TalkbackUploader* hostFed,
                   std::function<int()> captureDeviceCount);

    // AudioTransEnc, 2 to 8 (4 at first).
    void setCodec(int32_t audioTransEnc) { codec_ = audioTransEnc; }
    int32_t codec() const { return codec_; }
    // AudioTransmitType: 0 the microphone, any other value PCM from the host.
    void setSource(int32_t audioTransmitType) { source_ = audioTransmitType; }
    int32_t source() const { return source_; }

    // Connects the chosen uploader to the camera and starts it. True when it runs, or already ran.
    // Without a capture device it queues "no audio input device in the system" and fails.
    bool start(const std::string& host, int32_t httpPort);
    // Disconnects the uploader that started. Always true.
    bool stop();
    bool isTransmitting() const;
    // After a reconnection: a running talk-back is stopped, and started again after pause unless
    // it was stopped meanwhile.
    void restart(const std::string& host, int32_t httpPort, const std::function<void()>& pause);
    // One PCM frame from the host for the host-fed uploader.
    void sendFrame(const AudioFrameRef& frame);

private:
    ClientMessages& messages_;
    TalkbackUploader* const microphone_;
    TalkbackUploader* const hostFed_;
    const std::function<int()> captureDeviceCount_;
    std::atomic<int32_t> codec_{4};
    std::atomic<int32_t> source_{0};
    mutable std::mutex mutex_;
    TalkbackUploader* started_ = nullptr; // the uploader that runs, null while none
    bool restartPending_ = false;
};
