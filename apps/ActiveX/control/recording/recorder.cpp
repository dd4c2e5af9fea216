/*
 * Turns the stream's pictures, sound and events into a run of recording files, written here as AVI
 * and for the other kind through the storeVideo, storeAudio and storeEvent overrides. writeVideo
 * places each picture on the time line and queues it in decoding order; a key picture hands the
 * ones before it to addToFile and is where a file may begin, split, restart or reopen from
 * resume_. writeAudio places each piece, and writeSound fits it to the file's sound track with
 * silence, skipping or stretching; while a split waits, sound is held until it is known which file
 * it belongs to. Public methods take the ThreadSyncGuard; open, close and the write helpers take
 * none of their own and run under the caller's. A failed write closes the file, and the recording
 * goes on in a new one at a later key picture once there is room.
 */
#include "apps/ActiveX/control/recording/recorder.h"

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/thread.h"
#include "platform/base/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr uint32_t kDefaultFramesPerSecond = 15;
constexpr int32_t kEventRecordSize = sizeof(EventRecord);
// Silence is written in pieces of this many bytes at most.
constexpr size_t kSilenceBytes = 4096;
// A new file waits this long (of its pictures' arrival) at most for the old file's sound to reach it.
constexpr int64_t kSplitWaitUs = 1'000'000;

// Packs four characters with the first in the lowest byte, so they lie in the file in reading
// order; an unknown codec gets 0.
uint32_t aviFourcc(int32_t videoCodec)
{
    auto code = [](const char(&text)[5]) {
        return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
               uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
    };
    switch (videoCodec) {
    case 1:
        return code("XVID");
    case 2:
        return code("MJPG");
    case 3:
        return code("H263"); // "I263" is another bitstream to readers
    case 4:
        return code("H264");
    default:
        return 0;
    }
}

// Types 2 and 3 are 8-bit G.711; any other type, codecs written whole included, is described as
// 16-bit PCM. Stereo PCM at 8000 Hz gives a block of 4 bytes and 32000 bytes a second; blockAlign
// also counts the audio blocks written.
platform::media::AviAudioFormat aviAudioFormat(const RecorderSettings& settings)
{
    platform::media::AviAudioFormat format;
    switch (settings.audioType) {
    case 2:
        format.formatTag = 6; // A-law
        format.bitsPerSample = 8;
        break;
    case 3:
        format.formatTag = 7; // u-law
        format.bitsPerSample = 8;
        break;
    default:
        format.formatTag = 1; // PCM
        format.bitsPerSample = 16;
        break;
    }
    format.channels = uint16_t(std::max(settings.channels, 1));
    format.samplesPerSecond = uint32_t(std::max(settings.sampleRate, 1));
    format.blockAlign = uint16_t(format.channels * format.bitsPerSample / 8);
    format.averageBytesPerSecond = format.blockAlign * format.samplesPerSecond;
    return format;
}

std::string folderOf(const std::string& path)
{
    // Only '/' separates: "rec/a.avi" gives "rec", "/a.avi" keeps the root "/", and a bare name
    // gives ".".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
}

std::string absolute(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path made = std::filesystem::absolute(path, error);
    // On error the path comes back as given.
    return error ? path : made.lexically_normal().string();
}

// Each hook left empty gets the platform's; availableBytes gives nothing when the space can't be
// read, which open and stopOnLimits treat as no room.
RecorderEnvironment withDefaults(RecorderEnvironment environment)
{
    if (!environment.localNow)
        environment.localNow = localTimeNow;
    if (!environment.monotonicUs)
        environment.monotonicUs = platform::tickUs;
    if (!environment.sleepMs)
        environment.sleepMs = [](int32_t ms) { platform::sleepMs(ms); };
    if (!environment.availableBytes)
        environment.availableBytes = [](const std::string& folder) -> std::optional<uint64_t> {
            const auto space = platform::fs::space(folder);
            return space ? std::optional<uint64_t>(space->availableBytes) : std::nullopt;
        };
    return environment;
}

} // namespace

Recorder::Recorder(RecorderEnvironment environment) : Recorder(kKindAvi, std::move(environment)) {}

// Until a frame rate is set, the time line takes a picture to last 1/15 s, 66666 us.
Recorder::Recorder(int32_t kind, RecorderEnvironment environment)
    : kind_(kind), environment_(withDefaults(std::move(environment))),
      timeline_(kUsPerSecond / kDefaultFramesPerSecond), avi_(environment_.flushClock)
{
}

Recorder::~Recorder()
{
    // The MP4 recorder closes its own file first.
    if (kind_ == kKindAvi)
        closeFile(true);
}

bool Recorder::isRecording()
{
    ThreadSyncGuard guard(*this);
    return recording_ || resume_;
}

int32_t Recorder::audioType()
{
    ThreadSyncGuard guard(*this);
    return settings_.audioType;
}

void Recorder::changeFormat(int32_t RecorderSettings::*field, int32_t value)
{
    ThreadSyncGuard guard(*this);
    // An unchanged value leaves the file alone; without a running recording the value just waits
    // for the next open.
    if (settings_.*field == value)
        return;
    // The new format needs a new file, which starts at the next key frame; the pictures held for
    // their decoding times end the old one.
    if (recording_) {
        writeHeldPictures();
        // The setter runs between closing the old file and opening the new one, so each file is
        // made in one format.
        continueInNewFile([&] { settings_.*field = value; });
    } else
        settings_.*field = value;
}

void Recorder::setAudioType(int32_t type)
{
    changeFormat(&RecorderSettings::audioType, type);
}

void Recorder::setSampleRate(int32_t rate)
{
    changeFormat(&RecorderSettings::sampleRate, rate);
}

void Recorder::setChannels(int32_t channels)
{
    changeFormat(&RecorderSettings::channels, channels);
}

void Recorder::setVideoCodec(int32_t codec)
{
    changeFormat(&RecorderSettings::videoCodec, codec);
}

void Recorder::setFrameRate(int32_t framesPerSecond)
{
    ThreadSyncGuard guard(*this);
    settings_.frameRate = framesPerSecond;
    // Zero or less is kept in the settings, where createFile replaces it by 15 a second, but it
    // leaves the time line's interval alone; 25 gives 40000 us.
    if (framesPerSecond > 0)
        timeline_.setDefaultInterval(kUsPerSecond / framesPerSecond);
}

void Recorder::setPictureSize(int32_t width, int32_t height, int32_t colourDepth)
{
    ThreadSyncGuard guard(*this);
    settings_.colourDepth = colourDepth;
    const bool changed = width != settings_.width || height != settings_.height;
    settings_.width = width;
    settings_.height = height;
    pictureSizeKnown_ = true;
    if (!recording_)
        return;
    if (!fileSizeKnown_ || framesWritten_ == 0) {
        // The file was opened before the size was known: it takes this one.
        fileWidth_ = width;
        fileHeight_ = height;
        fileSizeKnown_ = true;
    } else if (changed) {
        // Pictures of a new size go on in a new file from the next key frame.
        continueAtKeyFrame_ = true;
    }
}

void Recorder::setReorderDepth(int32_t pictures)
{
    ThreadSyncGuard guard(*this);
    pictures_.expectDepth(pictures);
}

// Leaves pictureSizeKnown_ unset, so a file opened with this size still takes the first size
// setPictureSize gives.
void Recorder::assumePictureSize(int32_t width, int32_t height)
{
    ThreadSyncGuard guard(*this);
    settings_.width = width;
    settings_.height = height;
}

void Recorder::setPictureDepth(int32_t colourDepth)
{
    ThreadSyncGuard guard(*this);
    settings_.colourDepth = colourDepth;
}

void Recorder::setAudioOff(bool off)
{
    ThreadSyncGuard guard(*this);
    settings_.audioOff = off;
}

std::optional<uint64_t> Recorder::availableBytes()
{
    // Cached; an empty folder means the working directory, and open points the cache at its file's
    // folder.
    if (spaceFolder_.empty())
        spaceFolder_ = absolute(platform::utf8::fromWide(settings_.folder.empty() ? L"." : settings_.folder));
    return environment_.availableBytes(spaceFolder_);
}

std::optional<std::string> Recorder::makeFileName(const std::string& extension, const LocalTimeMs& now)
{
    ThreadSyncGuard guard(*this);
    const bool noFolder = settings_.folder.empty();
    const std::string folder = noFolder ? std::string(".") : platform::utf8::fromWide(settings_.folder);
    if (!noFolder && !platform::fs::createDirectories(folder))
        return std::nullopt;
    std::optional<std::string> path;
    // A requested name gets the extension and is stored back with it, so each later file of the
    // recording expands the same name at its own time.
    if (settings_.requestedName.empty()) {
        path = generatedRecordingName(folder, platform::utf8::fromWide(settings_.prefix), now, extension);
    } else {
        const std::string requested =
            withRecordingExtension(platform::utf8::fromWide(settings_.requestedName), extension);
        settings_.requestedName = platform::utf8::toWide(requested);
        path = expandRecordingName(requested, now.fields);
    }
    return path ? freeRecordingName(*path) : std::nullopt;
}

LocalTimeMs Recorder::localTimeAt(std::optional<int64_t> arrivalUs) const
{
    const LocalTimeMs now = environment_.localNow();
    if (!arrivalUs)
        return now;
    // A frame held until the stream's first sender report is written late.
    const int64_t agoMs = std::max<int64_t>(environment_.monotonicUs() - *arrivalUs, 0) / 1000;
    // The wall clock less the monotonic time since arrival: a picture that arrived 2.5 s ago with
    // the clock at 12:00:03.200 gives 12:00:00.700; an arrival in the future counts as now.
    const int64_t arrivedMs = epochSecondsOf(now) * 1000 + now.milliseconds - agoMs;
    return {platform::localTime(static_cast<std::time_t>(arrivedMs / 1000)),
            static_cast<int32_t>(arrivedMs % 1000)};
}

bool Recorder::open(int32_t duration, int32_t interval, std::optional<int64_t> arrivalUs)
{
    // A recording that waits for room after a failed write is running, too.
    if (recording_ || resume_)
        return false;
    LocalTimeMs now = localTimeAt(arrivalUs);
    const std::string extension = kind_ == kKindMp4 ? "mp4" : "avi";
    const std::optional<std::string> path = makeFileName(extension, now);
    if (!path)
        return false;
    // The file's start seconds come from the same clock reading as its name.
    fileStartSeconds_ = epochSecondsOf(now);
    restartPending_ = false;
    continueAtKeyFrame_ = false;
    path_ = *path;
    spaceFolder_ = absolute(folderOf(path_));
    // No file is made without the reserve free.
    const std::optional<uint64_t> available = availableBytes();
    const uint64_t reserve = uint64_t(std::max(settings_.reserveMb, 0)) << 20;
    // Room below the reserve plus kShortSpaceExtraMb only sets spaceShort_; room below the
    // reserve, or unknown room, makes no file. A 100 MB reserve is 104857600 bytes, and a negative
    // one counts as 0.
    spaceShort_ = !available || *available < reserve + (uint64_t{kShortSpaceExtraMb} << 20);
    if (!available || *available < reserve)
        return false;
    fileWidth_ = settings_.width;
    fileHeight_ = settings_.height;
    fileSizeKnown_ = pictureSizeKnown_;
    // The file's sound format is taken once here, and silence_ is filled with its silence byte for
    // writeSilence.
    fileSound_ = RecordedSoundFormat(settings_.audioType, settings_.sampleRate, settings_.channels);
    silence_.assign(kSilenceBytes, fileSound_.silenceByte());
    // An AVI file gets one try; the MP4 kind gets kMp4OpenAttempts, each after a pause and with a
    // fresh name and start time.
    for (int32_t attempt = 1; !createFile(path_); ++attempt) {
        if (kind_ != kKindMp4 || attempt == kMp4OpenAttempts)
            return false;
        environment_.sleepMs(kMp4OpenRetryMs);
        now = environment_.localNow();
        const std::optional<std::string> next = makeFileName(extension, now);
        if (!next)
            return false;
        path_ = *next;
        fileStartSeconds_ = epochSecondsOf(now);
    }
    recording_ = true;
    // A duration or interval makes the recording timed; stopOnLimits ends it only while
    // remainingSeconds_ is non-zero.
    timed_ = duration + interval != 0;
    remainingSeconds_ = duration;
    // Cleared so that the new file's first event becomes its kept event.
    keptEvent_.reset();
    return true;
}

bool Recorder::openFile(bool lock, int32_t eventDuration, int32_t interval)
{
    std::optional<ThreadSyncGuard> guard;
    if (lock)
        guard.emplace(*this);
    // A new recording starts the time line afresh; the files it is split into go on along it.
    timeline_.restart();
    pictures_.clear();
    return open(eventDuration, interval);
}

void Recorder::close()
{
    if (!recording_)
        return;
    // endTracksTogether and finishFile read the counters before they are reset below.
    const bool whole = finishFile(endTracksTogether());
    recording_ = false;
    std::error_code error;
    // A file that could not be finished and holds no byte is no recording.
    if (whole || std::filesystem::file_size(path_, error) != 0 || error || !platform::fs::removeFile(path_))
        finished_.push_back(absolute(path_));
    // Resetting fileStarted_ lets the next key picture start the next file's time.
    framesWritten_ = 0;
    audioBlocksWritten_ = 0;
    bytesWritten_ = 0;
    eventsWritten_ = 0;
    fileStarted_ = false;
    fileStartUs_ = firstShownUs_ = lastFrameUs_ = 0;
    continueAtKeyFrame_ = false;
}

void Recorder::endFailedFile()
{
    std::fprintf(stderr,
                 "[Recorder] writing %s failed: the file is closed; recording goes on in a new file\n",
                 path_.c_str());
    // The continuation is taken before close, which clears the counts it is worked out from.
    std::optional<RecordingStart> next = continuationLocked();
    // The last picture's time lets resumeInNewFile count the time without a file against a timed
    // recording.
    failedAtUs_ = framesWritten_ > 0 ? std::optional(lastFrameUs_) : std::nullopt;
    splitAt_.reset();
    // The held sound and any waiting split belonged to the failed file and are dropped with it.
    soundHold_.clear();
    close();
    resume_ = std::move(next);
    // A timed recording with no time left ends here, and the events waiting for its next file are
    // dropped.
    if (!resume_)
        dropHeldEvents();
}

void Recorder::resumeInNewFile(int64_t timeUs, int64_t arrivalUs)
{
    // resume_ is cleared first; each way out that keeps waiting puts the original start back, so
    // the next try counts the gap again from failedAtUs_.
    const RecordingStart waiting = *std::exchange(resume_, std::nullopt);
    RecordingStart next = waiting;
    if (next.durationSeconds != 0 && failedAtUs_) {
        // The time without a file counts against a timed recording.
        next.durationSeconds -= int32_t(std::max<int64_t>(timeUs - *failedAtUs_, 0) / kUsPerSecond);
        // With 60 s left, a failure at 10.0 s and a key picture at 25.4 s, 15 whole seconds go and
        // 45 remain; no time left ends the recording.
        if (next.durationSeconds <= 0) {
            dropHeldEvents();
            return;
        }
    }
    const std::optional<uint64_t> available = availableBytes();
    const uint64_t reserve = uint64_t(std::max(settings_.reserveMb, 0)) << 20;
    // Resuming needs kResumeRoomBytes beyond the reserve that open checks.
    if (!available || *available < reserve + kResumeRoomBytes ||
        !open(next.durationSeconds, next.interval, arrivalUs)) {
        resume_ = waiting;
        return;
    }
    if (next.firstEvent)
        writeFirstEvent(*next.firstEvent, next.atKeyFrame);
}

bool Recorder::writeFirstEvent(EventRecord first, bool newRecording)
{
    // One clock reading gives a new recording's file its name and the control's own record its
    // time; a file that continues a recording begins with that recording's first event.
    if (newRecording && isControlRecord(first)) {
        first.Timestamp = static_cast<int32_t>(fileStartSeconds_);
        first.Microseconds = 0;
    }
    // Runs under the caller's lock; writeEvent takes the time only from the record.
    return writeEvent(first, kEventRecordSize, first.Timestamp, first.Microseconds, false);
}

bool Recorder::closeFile(bool lock)
{
    std::optional<ThreadSyncGuard> guard;
    if (lock)
        guard.emplace(*this);
    // Always reports success.
    endRecording();
    return true;
}

void Recorder::endRecording()
{
    // Held sound and pictures go into the file before it closes; clearing resume_ keeps a failed
    // recording from reopening.
    writeHeldPictures();
    close();
    resume_.reset();
    dropHeldEvents();
}

int64_t Recorder::endTracksTogether()
{
    // At 15 pictures a second, a last picture at 10.000 s makes the pictures end at 10.066666 s.
    const int64_t picturesEndUs = lastFrameUs_ + timeline_.intervalUs();
    if (framesWritten_ == 0 || soundTrack_.empty())
        return picturesEndUs;
    const int64_t soundEndUs = soundTrack_.endUs();
    // Sound that goes past the last picture's start sets the end, even short of that picture's
    // full interval.
    if (soundEndUs > lastFrameUs_)
        return soundEndUs;
    if (!writeFailed())
        writeSilence(soundTrack_.samplesTo(picturesEndUs));
    return picturesEndUs;
}

bool Recorder::writeSilence(int64_t samples)
{
    const int64_t sampleBytes = fileSound_.sampleBytes();
    while (samples > 0 && sampleBytes > 0 && !writeFailed()) {
        // Silence goes in pieces of at most silence_'s 4096 bytes: stereo PCM (4 bytes) takes 1024
        // samples each, so 2500 go as 1024, 1024 and 452; a codec written whole gets no silence.
        const int64_t piece = std::min<int64_t>(samples, int64_t(silence_.size()) / sampleBytes);
        storeAudio(silence_.data(), int32_t(piece * sampleBytes), piece);
        noteSoundWritten(piece, uint64_t(piece * sampleBytes));
        samples -= piece;
    }
    // False once the writer has failed, even if no silence was due.
    return !writeFailed();
}

void Recorder::noteSoundWritten(int64_t samples, uint64_t bytes)
{
    soundTrack_.advance(samples);
    // Blocks are whole blockAligns of each write: 4096 bytes of stereo PCM count 1024.
    audioBlocksWritten_ +=
        uint32_t(bytes / uint64_t(std::max<int32_t>(aviAudioFormat(settings_).blockAlign, 1)));
    bytesWritten_ += bytes;
}

void Recorder::writeEmptyPictures(int64_t count)
{
    // Empty chunks keep the AVI grid's slots for time without pictures.
    for (int64_t i = 0; i < count; ++i)
        avi_.writeVideo({}, false);
}

double Recorder::secondsCovered() const
{
    // From the first picture shown to the last one's start, without the last one's own interval.
    return double(lastFrameUs_ - firstShownUs_) / kUsPerSecond;
}

std::optional<RecordingStart> Recorder::continuationLocked() const
{
    // With no file open, the waiting resume, or nothing, is what continues.
    if (!recording_)
        return resume_;
    RecordingStart start;
    start.firstEvent = keptEvent_;
    if (timed_ && remainingSeconds_ != 0) {
        // Whole seconds only: 60 s with 12.9 covered leaves 48; no time left means no
        // continuation.
        start.durationSeconds = remainingSeconds_ - int32_t(std::trunc(secondsCovered()));
        if (start.durationSeconds <= 0)
            return std::nullopt;
    }
    return start;
}

std::optional<RecordingStart> Recorder::continuation()
{
    ThreadSyncGuard guard(*this);
    return continuationLocked();
}

bool Recorder::continueInNewFile(const std::function<void()>& betweenFiles)
{
    // Taken before close resets the counts it needs.
    const std::optional<RecordingStart> next = continuationLocked();
    close();
    if (betweenFiles)
        betweenFiles();
    // Failing to go on ends the recording, and recording_ stays false.
    if (!next || !open(next->durationSeconds, next->interval)) {
        dropHeldEvents();
        return false;
    }
    // The new file begins with the recording's first event at its own time, which also makes it
    // this file's kept event.
    if (next->firstEvent)
        writeEvent(*next->firstEvent, kEventRecordSize, next->firstEvent->Timestamp,
                   next->firstEvent->Microseconds, false);
    return true;
}

bool Recorder::startRecording(const RecordingStart& start)
{
    ThreadSyncGuard guard(*this);
    timeline_.restart();
    pictures_.clear();
    // A start at a key frame only waits in resume_; the next key picture opens the file through
    // resumeInNewFile, with no failure time to count.
    if (start.atKeyFrame && !recording_) {
        resume_ = start;
        failedAtUs_.reset();
        return true;
    }
    // While a file is open, open refuses, so this returns false.
    if (!open(start.durationSeconds, start.interval))
        return false;
    return !start.firstEvent || writeFirstEvent(*start.firstEvent, true);
}

void Recorder::writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                          int32_t microseconds, int64_t arrivalUs)
{
    ThreadSyncGuard guard(*this);
    if (data == nullptr || size <= 0 || (!recording_ && !resume_))
        return;
    const bool key = frameType == 1;
    // Type 1 is a key picture, type 3 one shown ahead of its decoding, and any other type a
    // reference picture.
    const RecordingTimeline::Picture kind = key              ? RecordingTimeline::Picture::Key
                                            : frameType == 3 ? RecordingTimeline::Picture::ShownAhead
                                                             : RecordingTimeline::Picture::Reference;
    const int64_t timeUs =
        timeline_.placePicture(int64_t{seconds} * kUsPerSecond + microseconds, arrivalUs, kind);
    // A key picture hands out every picture before it: they go into the file before a new one can
    // begin at it.
    pictures_.push(data, size_t(size), key, timeUs, arrivalUs, timeline_.intervalUs());
    // Written before beginFileAt, so the pictures before a key picture end the old file, and the
    // key picture, still queued, starts the new one.
    writeHandedOutPictures();
    // A split waits at most 1 s of arrivals, or until the queue is nearly full.
    if (splitAt_ && (arrivalUs - splitAt_->arrivalUs > kSplitWaitUs || pictures_.nearlyFull()))
        goOnInNewFile(); // the sound of the old file's last moments has not come in time
    // Each key picture, while no split waits, is where a file may resume, split, restart or begin
    // its time.
    if (key && !splitAt_)
        beginFileAt({timeUs, pictures_.newestDecodeUs(), arrivalUs});
}

void Recorder::beginFileAt(const KeyPicture& key)
{
    // A waiting recording first tries to reopen at this picture.
    if (resume_)
        resumeInNewFile(key.presentUs, key.arrivalUs);
    if (!recording_)
        return;
    if (newFileDue() && fileStarted_) {
        // The file's sound goes on to the new file's first picture, which it may not have reached.
        splitAt_ = key;
        // With no sound yet, or sound already at the key picture's showing time, nothing is waited
        // for; otherwise writeAudio splits once the sound arrives.
        if (soundTrack_.empty() || soundEndUs() >= key.presentUs)
            goOnInNewFile();
        return;
    }
    // A changed folder sends the recording into a new file here; open clears restartPending_.
    if (restartPending_ && !continueInNewFile())
        return;
    startFileTime(key);
}

void Recorder::startFileTime(const KeyPicture& key)
{
    if (fileStarted_)
        return;
    // An AVI file's time starts with its first picture's decoding: a player shows its pictures
    // as its decoder gives them back.
    fileStarted_ = true;
    // A key picture decoded at 1.000 s and shown at 1.066 s starts an AVI file's time at 1.000 s
    // and the other kind's at 1.066 s.
    fileStartUs_ = kind_ == kKindAvi ? key.decodeUs : key.presentUs;
    firstShownUs_ = lastFrameUs_ = key.presentUs;
    // The sound track starts with the file, and the stretcher interpolates only for 16-bit linear
    // PCM.
    soundTrack_.start(fileStartUs_, fileSound_.sampleRate());
    stretcher_.start(fileSound_.sampleBytes(), std::max(settings_.channels, 1), settings_.audioType == 1);
}

void Recorder::goOnInNewFile()
{
    const KeyPicture key = *std::exchange(splitAt_, std::nullopt);
    // The sound held back up to the key picture ends the old file; a piece that crosses it is cut
    // there.
    while (!soundHold_.empty() && soundHold_.front().timeUs < key.presentUs) {
        const SoundHold::Piece& piece = soundHold_.front();
        // At 8000 Hz, a 160-sample piece at 9.980 s and a key picture at 9.990 s give 80 samples
        // to the old file; the other 80 stay held, moved to 9.990 s.
        const int64_t before = std::min(piece.samples, fileSound_.samplesOf(key.presentUs - piece.timeUs));
        if (before < piece.samples && fileSound_.sampleBytes() > 0) {
            writeSound(piece.data, int32_t(before * fileSound_.sampleBytes()), piece.timeUs, before);
            soundHold_.cutFront(before, int32_t(before * fileSound_.sampleBytes()), key.presentUs);
            break;
        }
        // A piece of a codec written whole, or one that ends before the key picture, goes whole
        // into the old file.
        writeHeldPiece();
    }
    if (!continueInNewFile())
        return;
    // The new file's time starts at the key picture; then it takes the rest of the held sound and
    // the pictures that waited.
    startFileTime(key);
    while (!soundHold_.empty() && recording_)
        writeHeldPiece();
    writeHandedOutPictures();
}

// stopOnLimits runs after each picture written and may end the recording; addToFile then refuses
// the later pictures.
void Recorder::writeHandedOutPictures()
{
    // While the new file waits for the old one's sound, its pictures wait too.
    while (const DecodeTimeQueue::Picture* picture = splitAt_ ? nullptr : pictures_.next())
        if (addToFile(*picture))
            stopOnLimits();
}

// Returns true only for a stored picture; a failed write ends the file and leaves the recording to
// resume_.
bool Recorder::addToFile(const DecodeTimeQueue::Picture& picture)
{
    // Pictures before the file's first key picture, and B-pictures shown ahead of it, which refer
    // to pictures before it, are not the file's.
    if (!recording_ || !fileStarted_ || picture.presentUs < firstShownUs_)
        return false;
    storeVideo(picture.data.data(), int32_t(picture.data.size()), picture.key, picture.decodeUs,
               picture.presentUs);
    if (writeFailed()) {
        endFailedFile();
        return false;
    }
    ++framesWritten_;
    // B-pictures come out of their showing order, so the latest showing time is kept.
    lastFrameUs_ = std::max(lastFrameUs_, picture.presentUs);
    bytesWritten_ += picture.data.size();
    return true;
}

void Recorder::writeHeldSound()
{
    // Cancels a waiting split: all held sound goes into the current file.
    splitAt_.reset();
    while (!soundHold_.empty())
        writeHeldPiece();
}

void Recorder::writeHeldPictures()
{
    writeHeldSound();
    // After the held sound, the queue is finished and every picture it gives goes into the file,
    // with no limit checked.
    pictures_.finish(timeline_.intervalUs());
    while (const DecodeTimeQueue::Picture* picture = pictures_.next())
        addToFile(*picture);
}

void Recorder::writeAudio(const uint8_t* data, int32_t size, int32_t seconds, int32_t microseconds,
                          int64_t arrivalUs)
{
    ThreadSyncGuard guard(*this);
    if (data == nullptr || size <= 0 || (!recording_ && !resume_))
        return;
    // Sound that comes before a file's first picture is not written, but the time line learns from
    // it how the sound's times and arrival go.
    const RecordedSoundFormat format =
        recording_ ? fileSound_
                   : RecordedSoundFormat(settings_.audioType, settings_.sampleRate, settings_.channels);
    // Before a file is open the format comes from the settings, only to count the piece for the
    // time line. A payload shorter than one sample counts 0 samples and is not written.
    const int64_t samples = format.samplesIn(size);
    const int64_t timeUs = timeline_.placeSound(int64_t{seconds} * kUsPerSecond + microseconds, arrivalUs,
                                                format.lengthUs(samples));
    if (!recording_ || !fileStarted_ || samples == 0)
        return;
    // While the file is to go on in a new one at the next key picture, the sound waits to learn
    // which of the two it belongs to.
    if (!newFileDue()) {
        writeSound(data, size, timeUs, samples);
        return;
    }
    // The oldest sound held makes room; what the hold cannot take is written at once.
    while (!soundHold_.push(data, size, timeUs, samples, format.lengthUs(samples))) {
        // A piece the empty hold can't take bypasses it; otherwise the oldest held piece goes into
        // the current file to make room.
        if (soundHold_.empty()) {
            writeSound(data, size, timeUs, samples);
            return;
        }
        writeHeldPiece();
    }
    // Pieces the hold calls overdue go into the current file.
    while (soundHold_.overdue())
        writeHeldPiece();
    // Once the sound reaches the waiting key picture's showing time, the split goes on.
    if (splitAt_ && soundEndUs() >= splitAt_->presentUs)
        goOnInNewFile();
}

int64_t Recorder::soundEndUs() const
{
    return soundHold_.empty() ? soundTrack_.endUs() : soundHold_.endUs();
}

void Recorder::writeHeldPiece()
{
    const SoundHold::Piece& piece = soundHold_.front();
    writeSound(piece.data, piece.size, piece.timeUs, piece.samples);
    soundHold_.pop();
}

void Recorder::writeSound(const uint8_t* data, int32_t size, int64_t timeUs, int64_t samples)
{
    // Held sound can still reach here after a failure, and then nothing is written.
    if (!recording_)
        return;
    const SoundTrackPosition::Placement placement =
        soundTrack_.place(timeUs, samples, fileSound_.sampleBytes() > 0);
    if (placement.skip == samples)
        return; // all of it is in the file already
    if (!writeSilence(placement.silence)) {
        endFailedFile();
        return;
    }
    // Silence counts towards the file's size as any sound.
    if (placement.silence > 0 && splitDue())
        continueAtKeyFrame_ = true;
    // For 16-bit mono, 160 samples with 40 skipped leave 120 that start 80 bytes in; a length of
    // 121 is stretched to 242 bytes.
    const int64_t kept = samples - placement.skip;
    const uint8_t* piece = data + placement.skip * fileSound_.sampleBytes();
    int32_t bytes = size - int32_t(placement.skip * fileSound_.sampleBytes());
    if (placement.length != kept) {
        piece = stretcher_.stretch(piece, kept, placement.length);
        bytes = int32_t(placement.length * fileSound_.sampleBytes());
    }
    // The track advances by the placement's length, stretched or not.
    storeAudio(piece, bytes, placement.length);
    noteSoundWritten(placement.length, uint64_t(bytes));
    if (writeFailed())
        endFailedFile();
}

// The two time arguments are unused; the record carries its own time.
bool Recorder::writeEvent(const EventRecord& record, int32_t size, int32_t, int32_t, bool lock)
{
    std::optional<ThreadSyncGuard> guard;
    if (lock)
        guard.emplace(*this);
    if (!recording_)
        return false;
    EventRecord sample = record;
    // An unknown type is stored as a triggered event.
    if (eventCharacter(sample.Type) == 0)
        sample.Type = kEventTypeTriggered;
    // A file that holds as many events as the station reads of one takes no more.
    if (kind_ == kKindMp4 && eventsWritten_ >= int32_t(kMaxRecordingEventSamples))
        return holdEvent(sample);
    return storeEventSample(sample, size);
}

bool Recorder::storeEventSample(EventRecord sample, int32_t size)
{
    const bool first = eventsWritten_ == 0;
    // The file's first event is kept for the file that continues it.
    if (first)
        keptEvent_ = sample;
    if (eventCharacter(sample.Type) == kEventTypeTriggered) {
        // Triggered events carry whether the recording is timed and the seconds set when this file
        // opened.
        sample.IncludeBestEffort = timed_ ? 1 : 0;
        sample.BestEffortDuration = remainingSeconds_;
    }
    // Counted even when storing fails.
    ++eventsWritten_;
    bytesWritten_ += uint64_t(std::max(size, 0));
    const bool stored = storeEvent(sample);
    if (writeFailed()) {
        endFailedFile();
        return stored;
    }
    // Enough events start a new file at the next key frame.
    if (eventSplitDue())
        continueAtKeyFrame_ = true;
    // A file's first event drains the held events into it up to the file's limit. Each one is
    // stored as a later event, so the drain doesn't nest, and a later overflow is logged anew.
    if (first) {
        while (!heldEvents_.empty() && recording_ && eventsWritten_ < int32_t(kMaxRecordingEventSamples)) {
            const EventRecord held = heldEvents_.front();
            heldEvents_.pop_front();
            storeEventSample(held, kEventRecordSize);
        }
        droppingEvents_ = false;
    }
    return stored;
}

bool Recorder::holdEvent(const EventRecord& sample)
{
    // Beyond kMaxHeldEvents an event is lost; the loss is logged once for each run of drops.
    if (heldEvents_.size() >= kMaxHeldEvents) {
        if (!droppingEvents_)
            std::fprintf(stderr,
                         "[Recorder] %s: more events come than the recording's files can take; some are "
                         "dropped\n",
                         path_.c_str());
        droppingEvents_ = true;
        return false;
    }
    heldEvents_.push_back(sample);
    return true;
}

void Recorder::dropHeldEvents()
{
    if (!heldEvents_.empty())
        std::fprintf(stderr, "[Recorder] the recording ended with %zu events that waited for its next file\n",
                     heldEvents_.size());
    heldEvents_.clear();
    droppingEvents_ = false;
}

// Returns true only when this call ended the recording.
bool Recorder::onFrame(bool lock)
{
    std::optional<ThreadSyncGuard> guard;
    if (lock)
        guard.emplace(*this);
    return stopOnLimits();
}

bool Recorder::stopOnLimits()
{
    const std::optional<uint64_t> available = availableBytes();
    const uint64_t reserve = uint64_t(std::max(settings_.reserveMb, 0)) << 20;
    spaceShort_ = !available || *available < reserve + (uint64_t{kShortSpaceExtraMb} << 20);
    // Room below the reserve, or unknown room, ends even a recording that only waits to resume.
    if (!available || *available < reserve) {
        endRecording();
        return true;
    }
    if (!recording_)
        return false;
    // A timed recording counts only while remainingSeconds_ is non-zero; 60 s ends once the
    // pictures cover 60 s.
    if (timed_ && remainingSeconds_ != 0 && secondsCovered() >= remainingSeconds_) {
        // The recording ends with the picture that reached its time; the pictures held for their
        // decoding times came after it.
        pictures_.clear();
        endRecording();
        return true;
    }
    if (splitDue())
        continueAtKeyFrame_ = true;
    return false;
}

bool Recorder::splitDue() const
{
    const RecorderSettings& s = settings_;
    // Size counts whole megabytes: with a 1024 MB limit, 1023.9 MB written doesn't split yet. A
    // limit of zero or less turns its rule off.
    if ((s.splitRules & kSplitBySize) && s.splitSizeMb > 0 &&
        (bytesWritten_ >> 20) >= uint64_t(s.splitSizeMb))
        return true;
    if ((s.splitRules & kSplitByDuration) && s.splitSeconds > 0 && secondsCovered() >= s.splitSeconds)
        return true;
    if ((s.splitRules & kSplitByFrames) && s.splitFrames > 0 && framesWritten_ >= uint32_t(s.splitFrames))
        return true;
    // AVI files also split at kAviLimitBytes, whatever the rules say.
    return eventSplitDue() || (kind_ == kKindAvi && bytesWritten_ >= kAviLimitBytes);
}

bool Recorder::eventSplitDue() const
{
    // Only for the MP4 kind, and only once the file covers kEventSplitMinimumUs, so a burst of
    // events doesn't cut files short.
    return kind_ == kKindMp4 && eventsWritten_ >= kEventSplitSamples &&
           lastFrameUs_ - firstShownUs_ >= kEventSplitMinimumUs;
}

RecorderSettings Recorder::settings()
{
    ThreadSyncGuard guard(*this);
    return settings_;
}

void Recorder::copySettings(const RecorderSettings& from)
{
    ThreadSyncGuard guard(*this);
    // Format changes go through their setters, so a running recording moves to a new file in the
    // new format.
    setAudioType(from.audioType);
    setSampleRate(from.sampleRate);
    setChannels(from.channels);
    setVideoCodec(from.videoCodec);
    settings_.width = from.width;
    settings_.height = from.height;
    settings_.colourDepth = from.colourDepth;
    // The size counts as known only when both sides are positive.
    pictureSizeKnown_ = from.width > 0 && from.height > 0;
    // Through setFolder, so a running recording restarts in the new folder.
    setFolder(from.folder);
    settings_.prefix = from.prefix;
    settings_.requestedName = from.requestedName;
    settings_.audioOff = from.audioOff;
    settings_.frameRate = from.frameRate;
    for (int32_t rule : {kSplitBySize, kSplitByDuration, kSplitByFrames}) {
        // The rule goes before the limit: turning the size rule off resets its limit, and the
        // copied limit then replaces it, capped at kMaxSplitSizeMb.
        setSplitRule(rule, (from.splitRules & rule) != 0);
        setSplitLimit(rule, rule == kSplitBySize       ? from.splitSizeMb
                            : rule == kSplitByDuration ? from.splitSeconds
                                                       : from.splitFrames);
    }
    settings_.reserveMb = from.reserveMb;
    settings_.recycle = from.recycle;
}

std::wstring Recorder::folder()
{
    ThreadSyncGuard guard(*this);
    return settings_.folder;
}

void Recorder::setFolder(const std::wstring& folder)
{
    ThreadSyncGuard guard(*this);
    if (folder == settings_.folder)
        return;
    settings_.folder = folder;
    // Before the first file, the cached space folder follows the setting; after that it stays with
    // the last file's folder until the next open.
    if (path_.empty())
        spaceFolder_.clear();
    // The running recording moves at the next key picture.
    if (recording_)
        restartPending_ = true;
}

std::wstring Recorder::prefix()
{
    ThreadSyncGuard guard(*this);
    return settings_.prefix;
}

void Recorder::setPrefix(const std::wstring& prefix)
{
    ThreadSyncGuard guard(*this);
    settings_.prefix = prefix;
}

void Recorder::setRequestedName(const std::wstring& name)
{
    ThreadSyncGuard guard(*this);
    settings_.requestedName = name;
}

std::wstring Recorder::requestedName()
{
    ThreadSyncGuard guard(*this);
    return settings_.requestedName;
}

bool Recorder::setSplitRule(int32_t rule, bool on)
{
    ThreadSyncGuard guard(*this);
    // Rule 0 resets to splitting by size at kMaxSplitSizeMb and reports false.
    if (rule == 0) {
        settings_.splitRules = kSplitBySize;
        settings_.splitSizeMb = kMaxSplitSizeMb;
        return false;
    }
    if (rule != kSplitBySize && rule != kSplitByDuration && rule != kSplitByFrames)
        return false;
    if (on)
        settings_.splitRules |= rule;
    else
        settings_.splitRules &= ~rule;
    // Turning size splitting off puts its limit back at the maximum.
    if (rule == kSplitBySize && !on)
        settings_.splitSizeMb = kMaxSplitSizeMb;
    return on;
}

int32_t Recorder::splitLimit(int32_t rule)
{
    ThreadSyncGuard guard(*this);
    switch (rule) {
    case kSplitBySize:
        return settings_.splitSizeMb;
    case kSplitByDuration:
        return settings_.splitSeconds;
    case kSplitByFrames:
        return settings_.splitFrames;
    default:
        return 0;
    }
}

void Recorder::setSplitLimit(int32_t rule, int32_t value)
{
    ThreadSyncGuard guard(*this);
    switch (rule) {
    case kSplitBySize:
        // Only the size is capped; a limit of zero or less turns its rule off in splitDue.
        settings_.splitSizeMb = std::min(value, kMaxSplitSizeMb);
        break;
    case kSplitByDuration:
        settings_.splitSeconds = value;
        break;
    case kSplitByFrames:
        settings_.splitFrames = value;
        break;
    default:
        break;
    }
}

void Recorder::setReserve(int32_t megabytes)
{
    ThreadSyncGuard guard(*this);
    settings_.reserveMb = megabytes;
}

int32_t Recorder::reserve()
{
    ThreadSyncGuard guard(*this);
    return settings_.reserveMb;
}

void Recorder::setRecyclePermission(bool on)
{
    ThreadSyncGuard guard(*this);
    settings_.recycle = on;
}

bool Recorder::recyclePermission()
{
    ThreadSyncGuard guard(*this);
    return settings_.recycle;
}

std::wstring Recorder::popFinishedFile()
{
    ThreadSyncGuard guard(*this);
    // Oldest first; an empty string when none is waiting.
    if (finished_.empty())
        return {};
    std::string path = std::move(finished_.front());
    finished_.pop_front();
    return platform::utf8::toWide(path);
}

uint32_t Recorder::videoFramesWritten()
{
    ThreadSyncGuard guard(*this);
    return framesWritten_;
}

uint32_t Recorder::audioBlocksWritten()
{
    ThreadSyncGuard guard(*this);
    return audioBlocksWritten_;
}

uint64_t Recorder::bytesWritten()
{
    ThreadSyncGuard guard(*this);
    return bytesWritten_;
}

int32_t Recorder::eventsWritten()
{
    ThreadSyncGuard guard(*this);
    return eventsWritten_;
}

bool Recorder::spaceShort()
{
    ThreadSyncGuard guard(*this);
    return spaceShort_;
}

std::wstring Recorder::currentFilePath()
{
    ThreadSyncGuard guard(*this);
    return platform::utf8::toWide(path_);
}

// AVI files.

bool Recorder::createFile(const std::string& path)
{
    platform::media::AviVideoFormat video;
    video.fourcc = aviFourcc(settings_.videoCodec);
    // A frame rate under 1 gives 15 a second.
    video.framesPerSecond =
        settings_.frameRate >= 1 ? uint32_t(settings_.frameRate) : kDefaultFramesPerSecond;
    video.width = fileWidth_;
    video.height = fileHeight_;
    // Codec 2's pictures, or an unknown depth, are 24-bit.
    video.bitCount =
        uint16_t(settings_.videoCodec == 2 || settings_.colourDepth <= 0 ? 24 : settings_.colourDepth);
    std::optional<platform::media::AviAudioFormat> audio;
    // With sound off, the file has no audio stream.
    if (!settings_.audioOff)
        audio = aviAudioFormat(settings_);
    return avi_.create(path, video, audio);
}

bool Recorder::finishFile(int64_t endUs)
{
    // The header's rate becomes the one the pictures' slots had over the file.
    std::optional<platform::media::AviFrameTiming> timing;
    // With no slot measured, the header keeps the rate it was made with.
    if (const double slotUs = aviSlots_.measuredSlotUs(); slotUs > 0) {
        // Empty pictures fill the grid to the file's end.
        if (!writeFailed())
            writeEmptyPictures(aviSlots_.emptyTo(endUs));
        // A 40000 us slot gives 40000, 1000000 and 25000000 (25 a second times a million).
        timing = platform::media::AviFrameTiming{uint32_t(std::lround(slotUs)), uint32_t(kUsPerSecond),
                                                 uint32_t(std::llround(1e12 / slotUs))};
    }
    return avi_.close(timing, fileWidth_, fileHeight_);
}

bool Recorder::writeFailed() const
{
    return avi_.failed();
}

void Recorder::storeVideo(const uint8_t* data, int32_t size, bool key, int64_t decodeUs, int64_t)
{
    // An AVI file holds its pictures in their decoding order on one grid; a player shows them as
    // its decoder gives them back.
    if (framesWritten_ == 0) {
        // The file's first picture sets the grid's start and notes whether pictures come
        // reordered.
        aviSlots_.start(decodeUs, pictures_.reorderDepth() > 0);
    } else {
        // Grid slots skipped since the last picture are filled with empty ones.
        writeEmptyPictures(aviSlots_.emptyBefore(decodeUs, timeline_.intervalUs()));
        // Pictures that come faster than the grid takes them go on in a new file with a finer one.
        if (aviSlots_.crowded())
            continueAtKeyFrame_ = true;
    }
    avi_.writeVideo({data, size_t(size)}, key);
}

void Recorder::storeAudio(const uint8_t* data, int32_t size, int64_t)
{
    // The sample count isn't needed: an AVI file takes the bytes.
    avi_.writeAudio({data, size_t(size)});
}

// AVI files keep no events; writeEvent still counts them.
bool Recorder::storeEvent(const EventRecord&)
{
    return true;
}
