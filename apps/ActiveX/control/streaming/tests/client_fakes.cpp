/*
 * Stands in for a media client's parts: a video queue, an audio output and a recorder that log
 * each call into a shared Journal under its mutex, and a host that logs status pairs and counts
 * timer and reconnect calls. makeParts hands these to a client, whose threads write the Journal
 * while the test reads it. sdpOffering and MediaClientProbe run the client's own track and
 * reception set-up against a described session that connects nowhere. The probe also seeds and
 * reads private client state for the sink tests.
 */
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"

#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/event_triggers.h"
#include "libs/rtsp/event_loop.h"
#include "libs/rtsp/rtsp_client.h"
#include "libs/rtsp/session.h"
#include "tools/testsupport/wait.h"

#include <algorithm>
#include <map>
#include <string>

namespace control_test {

namespace {

class RecordingQueue final : public VideoFrameQueue {
public:
    explicit RecordingQueue(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    bool init() override
    {
        // Each init is counted under the journal's mutex and always succeeds.
        std::lock_guard lock(journal_->mutex);
        ++journal_->queueInits;
        return true;
    }
    void stop() override {}
    void pushFrame(const uint8_t* data, int32_t size, int64_t presentationUs, int64_t, int32_t nonKey,
                   int32_t startOffset) override
    {
        std::unique_lock lock(journal_->mutex);
        // While blockPushes is set, the streaming thread waits here with the mutex released until
        // releasePushes clears it; pushBlocked shows that the wait began, and the predicate covers
        // spurious wake-ups.
        if (journal_->blockPushes) {
            journal_->pushBlocked = true;
            journal_->released.wait(lock, [this] { return !journal_->blockPushes; });
        }
        // The bytes are copied with the presentation time, the non-key flag and the start offset;
        // the second time argument is not kept.
        journal_->queued.push_back({{data, data + size}, presentationUs, nonKey, startOffset});
    }
    // The decoded size is fixed at 640 by 480.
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
        // The result is audioOpenResult, kOpened unless a test sets another value.
        return journal_->audioOpenResult;
    }
    void close() override {}
    void putAudioFrame(const uint8_t* data, int32_t length, int64_t playoutUs, int32_t seconds,
                       int32_t microseconds, bool, bool recorded) override
    {
        std::lock_guard lock(journal_->mutex);
        // seconds and microseconds are joined into one time; for example, 2 s and 500 000 µs give
        // 2 500 000 µs. The echo flag is not kept.
        journal_->played.push_back(
            {{data, data + length}, playoutUs, int64_t{seconds} * 1000000 + microseconds, recorded});
    }

private:
    std::shared_ptr<Journal> journal_;
};

class RecordingRecorder final : public MediaRecorder {
public:
    explicit RecordingRecorder(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // recording is atomic, so it is read without the mutex.
    bool isRecording() override { return journal_->recording; }
    int32_t audioType() override
    {
        return locked([](Journal& j) { return j.recorderAudioType; });
    }
    void setAudioType(int32_t type) override
    {
        // The lambdas return the assignment only because locked needs an int32_t result.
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
        // Only each opening's event duration is logged, and opening always succeeds.
        journal_->openedEventRecordings.push_back(eventDuration);
        return true;
    }
    void writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                    int32_t microseconds, int64_t arrivalUs) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->recordedVideo.push_back(
            {{data, data + size}, frameType, int64_t{seconds} * 1000000 + microseconds, arrivalUs});
        // recordedOrder keeps the interleaving of pictures and sound, one letter per write.
        journal_->recordedOrder += 'V';
    }
    void writeAudio(const uint8_t* data, int32_t size, int32_t seconds, int32_t microseconds,
                    int64_t arrivalUs) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->recordedAudio.push_back(
            {{data, data + size}, 0, int64_t{seconds} * 1000000 + microseconds, arrivalUs});
        journal_->recordedOrder += 'A';
    }
    bool writeEvent(const EventRecord& record, int32_t, int32_t, int32_t, bool) override
    {
        std::lock_guard lock(journal_->mutex);
        journal_->recordedEvents.push_back(record);
        return true;
    }

private:
    // Runs f on the journal under its mutex and returns its int32_t result.
    template <typename F> int32_t locked(F f)
    {
        std::lock_guard lock(journal_->mutex);
        return f(*journal_);
    }
    std::shared_ptr<Journal> journal_;
};

} // namespace

void Journal::releasePushes()
{
    {
        std::lock_guard lock(mutex);
        // blockPushes is cleared under the mutex before the notify, so a waiter that rechecks its
        // predicate cannot miss it.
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

MediaClientParts makeParts(const std::shared_ptr<Journal>& journal)
{
    MediaClientParts parts;
    // The factories capture the shared journal, so every queue or output the client makes logs
    // into it; the recorder is made once here.
    parts.makeVideoQueue = [journal](MediaClient&) { return std::make_unique<RecordingQueue>(journal); };
    parts.makeAudioOutput = [journal](MediaClient&) {
        return std::make_unique<RecordingAudioOutput>(journal);
    };
    parts.aviRecorder = std::make_unique<RecordingRecorder>(journal);
    // An empty trigger list.
    parts.triggers = std::make_unique<EventTriggerList>();
    return parts;
}

int32_t FakeHost::statusWord() const
{
    // client_ is loaded once, so every check below uses the same pointer.
    MediaClient* client = client_;
    // Without an attached client the word is 1.
    if (client == nullptr)
        return 1;
    const bool showsPlaying = client->isPlaying() || (client->getState() == kClientStopping &&
                                                      client->previousState() == kClientPlaying);
    // A client that is playing and recording gives 3 + 8 = 11; one stopping after playing still
    // shows 3.
    return (showsPlaying ? 3 : 1) + (client->isRecording() ? 8 : 0);
}

void FakeHost::setStatusPair(int32_t newStatus, int32_t oldStatus)
{
    std::lock_guard lock(mutex_);
    pairs_.emplace_back(newStatus, oldStatus);
}

void FakeHost::fireStatusChange(int32_t newStatus, int32_t oldStatus)
{
    std::lock_guard lock(mutex_);
    fired_.emplace_back(newStatus, oldStatus);
}

std::vector<std::pair<int32_t, int32_t>> FakeHost::firedStatusChanges()
{
    std::lock_guard lock(mutex_);
    return fired_;
}

void FakeHost::setTimer(int32_t, int32_t)
{
    // Timer ids and periods are ignored; only whether a timer is armed is kept.
    timerArmed_ = true;
}

void FakeHost::killTimer(int32_t)
{
    timerArmed_ = false;
}

void FakeHost::fireReconnect(int32_t, bool)
{
    // Counts reconnect requests; transport and multicast are ignored.
    ++reconnects_;
}

// Media info is ignored.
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

std::vector<std::vector<uint8_t>> nalUnitsOf(const std::vector<uint8_t>& accessUnit)
{
    // Only 4-byte start codes split the units; a 3-byte one stays inside a unit.
    constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
    std::vector<std::vector<uint8_t>> units;
    auto at = std::search(accessUnit.begin(), accessUnit.end(), kStartCode, kStartCode + 4);
    // Bytes before the first start code form a unit of their own; with no start code at all the
    // whole input is one unit, and empty input gives none.
    if (at != accessUnit.begin())
        units.emplace_back(accessUnit.begin(), at);
    while (at != accessUnit.end()) {
        // Each unit runs from behind its start code to the next one or to the end; for example, 00
        // 00 00 01 AA 00 00 00 01 BB gives {AA} and {BB}.
        const auto next = std::search(at + 4, accessUnit.end(), kStartCode, kStartCode + 4);
        units.emplace_back(at + 4, next);
        at = next;
    }
    return units;
}

} // namespace control_test

namespace {

// A camera's SDP offering the codecs of the ids (0: no such medium) and an event stream.
std::string sdpOffering(int32_t videoCodec, int32_t audioCodec)
{
    // An id absent from these maps, as 0, leaves its medium out.
    static const std::map<int32_t, std::string> video = {{kVideoMpeg4, "96 MP4V-ES/90000"},
                                                         {kVideoMjpeg, "26 JPEG/90000"},
                                                         {kVideoH263, "96 H263-1998/90000"},
                                                         {kVideoH264, "96 H264/90000"}};
    static const std::map<int32_t, std::string> audio = {
        {kAudioL16, "97 L16/8000"},
        {kAudioPcma, "8 PCMA/8000"},
        {kAudioPcmu, "0 PCMU/8000"},
        {kAudioG726_32, "97 G726-32/8000"},
        {kAudioG726_24, "97 G726-24/8000"},
        {kAudioG722_64, "9 G722/8000"},
        {kAudioG722_56, "9 G722/8000\r\na=fmtp:9 bitrate=56000"},
        {kAudioG722_48, "9 G722/8000\r\na=fmtp:9 bitrate=48000"},
        {kAudioAmr, "97 AMR/8000"}};
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n";
    const auto medium = [&](const char* name, const std::string& format, int track) {
        // The payload type is the format's text up to its first space.
        const std::string payloadType = format.substr(0, format.find(' '));
        // Each medium gets port 0 and a control attribute naming its track.
        sdp += std::string("m=") + name + " 0 RTP/AVP " + payloadType + "\r\na=rtpmap:" + format +
               "\r\na=control:trackID=" + std::to_string(track) + "\r\n";
    };
    if (const auto found = video.find(videoCodec); found != video.end())
        medium("video", found->second, 0);
    if (const auto found = audio.find(audioCodec); found != audio.end())
        medium("audio", found->second, 1);
    // The event stream is always offered, as track 2.
    medium("event", "107 EVET/90000", 2);
    return sdp;
}

} // namespace

bool MediaClientProbe::prepareStreams(MediaClient& client, int32_t videoCodec, int32_t audioCodec)
{
    // The client's own set-up of a described session; the SETUPs go nowhere, as to a camera that
    // refuses them, and the connection is dropped again.
    auto connection = std::make_unique<MediaClient::Connection>();
    connection->loop = std::make_unique<rtsp::EventLoop>();
    rtsp::ClientOptions options;
    options.connectTimeoutMs = 1000;
    connection->client = std::make_unique<rtsp::RtspClient>(*connection->loop, options);
    connection->session =
        rtsp::Session::create(sdpOffering(videoCodec, audioCodec), "rtsp://127.0.0.1:1/cam/");
    // A description the session cannot parse fails before the client is touched.
    if (!connection->session)
        return false;
    // The connection is lent to the client only for track set-up and opening reception, then
    // dropped, and the timing and both streams' clocks are reset after it.
    client.connection_ = std::move(connection);
    client.setUpTracks();
    const bool opened = client.openReception();
    client.connection_.reset();
    resetTiming(client);
    // True only when reception opened and the client chose exactly the offered codecs.
    return opened && client.videoCodecId_ == videoCodec && client.audioCodecId_ == audioCodec;
}

void MediaClientProbe::seedParameterSets(MediaClient& client, const ParameterSets& sets)
{
    client.sdpParameterSets_ = sets;
}

void MediaClientProbe::addVideoQueue(MediaClient& client)
{
    // The queue comes from the client's own factory in parts_, so with makeParts it is a
    // RecordingQueue.
    client.videoQueue_ = client.parts_.makeVideoQueue(client);
}

void MediaClientProbe::resetTiming(MediaClient& client)
{
    // Resets the client's timing with 60 as its second argument and clears both streams' state.
    client.clock_.resetTiming(client.timing_, 60);
    client.audio_.clear();
    client.video_.clear();
}
