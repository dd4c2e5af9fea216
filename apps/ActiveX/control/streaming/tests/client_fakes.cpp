#include "apps/ActiveX/control/streaming/tests/client_fakes.h"

#include "tools/testsupport/wait.h"

namespace control_test {

namespace {

class RecordingQueue final : public VideoFrameQueue {
public:
    explicit RecordingQueue(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    bool init() override
    {
        std::lock_guard lock(journal_->mutex);
        ++journal_->queueInits;
        return true;
    }
    void stop() override {}
    void pushFrame(const uint8_t* data, int32_t size, int64_t presentationUs, int32_t nonKey,
                   int32_t startOffset) override
    {
        std::unique_lock lock(journal_->mutex);
        if (journal_->blockPushes) {
            journal_->pushBlocked = true;
            journal_->released.wait(lock, [this] { return !journal_->blockPushes; });
        }
        journal_->queued.push_back({{data, data + size}, presentationUs, nonKey, startOffset});
    }
    int32_t decodedWidth() const override { return 640; }
    int32_t decodedHeight() const override { return 480; }

private:
    std::shared_ptr<Journal> journal_;
};

class RecordingAudioOutput final : public AudioOutput {
public:
    explicit RecordingAudioOutput(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    bool configureEchoCanceller() override { return true; }
    int32_t open(int32_t channels, int32_t sampleRate) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->openedChannels = channels;
        journal_->openedRate = sampleRate;
        return journal_->audioOpenResult;
    }
    void close() override {}
    void putAudioFrame(const uint8_t* data, int32_t length, int64_t playoutUs, int32_t seconds,
                       int32_t microseconds, bool recorded) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->played.push_back(
            {{data, data + length}, playoutUs, int64_t{seconds} * 1000000 + microseconds, recorded});
    }

private:
    std::shared_ptr<Journal> journal_;
};

class RecordingRecorder final : public MediaRecorder {
public:
    explicit RecordingRecorder(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    bool isRecording() override { return journal_->recording; }
    int32_t audioType() override
    {
        return locked([](Journal& j) { return j.recorderAudioType; });
    }
    void setAudioType(int32_t type) override
    {
        locked([type](Journal& j) { return j.recorderAudioType = type; });
    }
    void setSampleRate(int32_t rate) override
    {
        locked([rate](Journal& j) { return j.recorderSampleRate = rate; });
    }
    void setChannels(int32_t channels) override
    {
        locked([channels](Journal& j) { return j.recorderChannels = channels; });
    }
    void setFrameRate(int32_t) override {}
    bool openFile(bool, int32_t eventDuration, int32_t) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->openedEventRecordings.push_back(eventDuration);
        return true;
    }
    void writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                    int32_t microseconds) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->recordedVideo.push_back(
            {{data, data + size}, frameType, int64_t{seconds} * 1000000 + microseconds});
    }
    void writeAudio(const uint8_t* data, int32_t size, int32_t seconds, int32_t microseconds) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->recordedAudio.push_back(
            {{data, data + size}, 0, int64_t{seconds} * 1000000 + microseconds});
    }
    void writeEvent(const EventRecord& record, int32_t, int32_t, int32_t, bool) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->recordedEvents.push_back(record);
    }

private:
    template <typename F> int32_t locked(F f)
    {
        std::lock_guard lock(journal_->mutex);
        return f(*journal_);
    }
    std::shared_ptr<Journal> journal_;
};

class ListTriggers final : public EventTriggers {
public:
    explicit ListTriggers(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    const EventRecord* match(const EventRecord& record) override
    {
        std::lock_guard lock(journal_->mutex);
        for (const EventRecord& trigger : journal_->triggers)
            if (trigger.SWInputSource == record.SWInputSource)
                return &trigger;
        return nullptr;
    }

private:
    std::shared_ptr<Journal> journal_;
};

} // namespace

void Journal::releasePushes()
{
    {
        std::lock_guard lock(mutex);
        blockPushes = false;
    }
    released.notify_all();
}

size_t Journal::queuedCount()
{
    std::lock_guard lock(mutex);
    return queued.size();
}

size_t Journal::playedCount()
{
    std::lock_guard lock(mutex);
    return played.size();
}

MediaClientParts makeParts(const std::shared_ptr<Journal>& journal, int audioDevices)
{
    MediaClientParts parts;
    parts.makeVideoQueue = [journal](MediaClient&) { return std::make_unique<RecordingQueue>(journal); };
    parts.audioOutput = std::make_unique<RecordingAudioOutput>(journal);
    parts.aviRecorder = std::make_unique<RecordingRecorder>(journal);
    parts.triggers = std::make_unique<ListTriggers>(journal);
    parts.audioDeviceCount = [audioDevices] { return audioDevices; };
    return parts;
}

int32_t FakeHost::statusWord() const
{
    MediaClient* client = client_;
    if (client == nullptr)
        return 1;
    const bool showsPlaying = client->isPlaying() || (client->getState() == kClientStopping &&
                                                      client->previousState() == kClientPlaying);
    return showsPlaying ? 3 : 1;
}

void FakeHost::setStatusPair(int32_t newStatus, int32_t oldStatus)
{
    std::lock_guard lock(mutex_);
    pairs_.emplace_back(newStatus, oldStatus);
}

void FakeHost::setTimer(int32_t, int32_t)
{
    timerArmed_ = true;
}

void FakeHost::killTimer(int32_t)
{
    timerArmed_ = false;
}

void FakeHost::fireReconnect(int32_t, bool)
{
    ++reconnects_;
}

void FakeHost::fireMediaInfo(const std::wstring&) {}

std::vector<std::pair<int32_t, int32_t>> FakeHost::statusPairs()
{
    std::lock_guard lock(mutex_);
    return pairs_;
}

bool eventually(const std::function<bool()>& condition, int timeoutMs)
{
    return testsupport::waitUntil(condition, std::chrono::milliseconds(timeoutMs));
}

} // namespace control_test

void MediaClientProbe::prepareStreams(MediaClient& client, int32_t videoCodec, int32_t audioCodec)
{
    client.videoCodecId_ = videoCodec;
    client.audioCodecId_ = audioCodec;
    client.videoBuffer_.reset(new uint8_t[MediaClient::kVideoBufferSize]);
    client.audioBuffer_.reset(new uint8_t[MediaClient::kAudioBufferSize]);
    client.eventBuffer_.reset(new uint8_t[MediaClient::kEventBufferSize]);
    resetTiming(client);
}

void MediaClientProbe::seedParameterSets(MediaClient& client, const ParameterSets& sets)
{
    client.sdpParameterSets_ = sets;
}

void MediaClientProbe::addVideoQueue(MediaClient& client)
{
    client.videoQueue_ = client.parts_.makeVideoQueue(client);
}

void MediaClientProbe::resetTiming(MediaClient& client)
{
    client.clock_.resetTiming(client.timing_, 60);
    client.audio_.clear();
    client.video_.clear();
}
