#pragma once

#include "apps/ActiveX/control/streaming/client_ports.h"
#include "apps/ActiveX/control/streaming/control_host.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/ui/video_window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace control_test {

struct QueuedFrame {
    std::vector<uint8_t> bytes;
    int64_t presentationUs;
    int32_t nonKey;
    int32_t startOffset;
};

struct AudioPiece {
    std::vector<uint8_t> bytes;
    int64_t playoutUs;
    int64_t timeUs;
    bool recorded;
};

struct RecordedWrite {
    std::vector<uint8_t> bytes;
    int32_t frameType; // video only
    int64_t timeUs;
    int64_t arrivalUs; // video only
};

// Everything the fake parts of a client saw, shared with the test (the client owns the parts and
// deletes them in shutdown()).
struct Journal {
    std::mutex mutex;
    std::vector<QueuedFrame> queued;
    int queueInits = 0;
    std::vector<AudioPiece> played;
    int32_t audioOpenResult = AudioOutput::kOpened;
    int32_t openedChannels = 0;
    int32_t openedRate = 0;
    std::atomic<bool> recording{false};
    int32_t recorderAudioType = 1;
    int32_t recorderSampleRate = 0;
    int32_t recorderChannels = 0;
    std::vector<RecordedWrite> recordedVideo;
    std::vector<RecordedWrite> recordedAudio;
    std::string recordedOrder; // 'V' for each picture, 'A' for each sound write
    std::vector<EventRecord> recordedEvents;
    std::vector<int32_t> openedEventRecordings; // durations
    // While set, a pushed video frame blocks the streaming thread until releasePushes().
    bool blockPushes = false;
    bool pushBlocked = false;
    std::condition_variable released;

    void releasePushes();

    template <typename T> T read(const std::function<T(Journal&)>& reader)
    {
        std::lock_guard lock(mutex);
        return reader(*this);
    }
    size_t queuedCount();
    size_t playedCount();
};

// A decode-and-pacing queue that takes every frame and keeps none, for clients that only record.
class DiscardingQueue final : public VideoFrameQueue {
public:
    bool init() override { return true; }
    void stop() override {}
    void pushFrame(const uint8_t*, int32_t, int64_t, int64_t, int32_t, int32_t) override {}
    int32_t decodedWidth() const override { return 0; }
    int32_t decodedHeight() const override { return 0; }
};

// A client built with recording fakes of its queue, audio output and AVI recorder.
MediaClientParts makeParts(const std::shared_ptr<Journal>& journal);

// A headless control: a window that always exists and a journal of what the client asked of it.
class FakeHost final : public ControlHost {
public:
    void attach(MediaClient* client) { client_ = client; }

    bool hasWindow() const override { return true; }
    int32_t statusWord() const override;
    void setStatusPair(int32_t newStatus, int32_t oldStatus) override;
    void fireStatusChange(int32_t newStatus, int32_t oldStatus) override;
    void setTimer(int32_t timerId, int32_t periodMs) override;
    void killTimer(int32_t timerId) override;
    void repaint() override {}
    void fireReconnect(int32_t transportType, bool forceMulticast) override;
    void fireMediaInfo(const std::wstring& info) override;
    void fireNewVideoFrame(const uint8_t* picture, int32_t width, int32_t height, int32_t bitsPerPixel,
                           int32_t format) override
    {
        if (onNewVideoFrame)
            onNewVideoFrame(picture, width, height, bitsPerPixel, format);
    }

    // Sees every picture offered as OnNewVideoFrame (decode thread); set before playing.
    std::function<void(const uint8_t* picture, int32_t width, int32_t height, int32_t bitsPerPixel,
                       int32_t format)>
        onNewVideoFrame;

    std::vector<std::pair<int32_t, int32_t>> statusPairs();
    // The changes fired at once.
    std::vector<std::pair<int32_t, int32_t>> firedStatusChanges();
    int reconnects() const { return reconnects_; }
    bool timerArmed() const { return timerArmed_; }

private:
    std::atomic<MediaClient*> client_{nullptr};
    std::mutex mutex_;
    std::vector<std::pair<int32_t, int32_t>> pairs_;
    std::vector<std::pair<int32_t, int32_t>> fired_;
    std::atomic<bool> timerArmed_{false};
    std::atomic<int> reconnects_{0};
};

// An in-memory viewer window that counts the frames handed to it.
class CountingWindow final : public platform::ui::CachedVideoWindow {
public:
    void present() override
    {
        ++presents;
        CachedVideoWindow::present();
    }
    std::atomic<int> presents{0};
};

// Waits up to timeoutMs for condition.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000);

// The NAL units of an H.264 access unit as the video sink hands it on: the bytes between its 4-byte
// start codes. Bytes before the first start code come first, as they are.
std::vector<std::vector<uint8_t>> nalUnitsOf(const std::vector<uint8_t>& accessUnit);

} // namespace control_test

// Reaches into a client for the sink tests: the buffers and stream choices the session would set.
struct MediaClientProbe {
    // The streams, receive buffers and audio output the client sets up itself for a camera offering
    // these codecs (ids of the codec table, 0 for none) and events; false when its choice differs.
    static bool prepareStreams(MediaClient& client, int32_t videoCodec, int32_t audioCodec);
    static void seedParameterSets(MediaClient& client, const ParameterSets& sets);
    static void seedMpeg4Configuration(MediaClient& client, std::vector<uint8_t> configuration)
    {
        client.sdpMpeg4Configuration_ = std::move(configuration);
    }
    static void addVideoQueue(MediaClient& client);
    static uint8_t* videoBuffer(MediaClient& client) { return client.videoBuffer_.get(); }
    static uint8_t* audioBuffer(MediaClient& client) { return client.audioBuffer_.get(); }
    static uint8_t* eventBuffer(MediaClient& client) { return client.eventBuffer_.get(); }
    static int32_t videoFrames(MediaClient& client) { return client.videoFrames_; }
    static int32_t videoBytes(MediaClient& client) { return client.videoBytes_; }
    static int32_t audioFrames(MediaClient& client) { return client.audioFrames_; }
    static void resetTiming(MediaClient& client);
    // As after the first RTCP-synchronised video frame: pictures are paced from now on.
    static void synchroniseVideo(MediaClient& client) { client.video_.synchronised = 1; }
};
