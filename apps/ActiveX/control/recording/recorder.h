#pragma once

#include "apps/ActiveX/control/recording/avi_picture_slots.h"
#include "apps/ActiveX/control/recording/decode_time_queue.h"
#include "apps/ActiveX/control/recording/recorded_sound.h"
#include "apps/ActiveX/control/recording/recording_names.h"
#include "apps/ActiveX/control/recording/recording_timeline.h"
#include "apps/ActiveX/control/streaming/client_ports.h"
#include "platform/base/output_file.h"
#include "platform/media/avi_writer.h"
#include "shared/recording_limits.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a recorder takes from its surroundings; tests replace the clocks and the free space.
struct RecorderEnvironment {
    std::function<LocalTimeMs()> localNow;
    // Microseconds of the monotonic clock frames are stamped with on arrival (MediaClock's).
    std::function<int64_t()> monotonicUs;
    // Bytes free to this user on the drive that holds the folder; none when the query fails.
    std::function<std::optional<uint64_t>(const std::string& folder)> availableBytes;
    // Milliseconds of the clock that decides when written data goes to the kernel.
    platform::fs::OutputFile::Clock flushClock;
    // The wait between two attempts to open an MP4 file.
    std::function<void(int32_t ms)> sleepMs;
};

// The recording object of one streaming client: its settings (folder, prefix, requested name,
// formats, split rules, free-space reserve), the naming of its files, opening and closing them,
// the samples the receiving sinks hand it, splits, timed ends, the free-space stop and the list of
// finished files. The base writes AVI files; MP4Recorder replaces the file format only.
//
// A file starts with a key frame, and its pictures and sound lie where the recording's time line puts
// them: a picture lasts until the next one, a gap in the sound is filled with silence, and at the
// close the shorter track is brought to the end of the longer one. Pictures are written in the order
// the camera sent them, with their decoding and presentation times (DecodeTimeQueue), so they are
// written a few pictures behind; a camera's B-pictures shown ahead of a file's first picture refer
// to pictures before it and are left out. Splits, folder moves and
// picture-size changes continue the
// recording in a new file at the next key frame, so no group of pictures is cut; the new file
// begins with the first event of the old one, and a timed recording goes on with the time it
// has left. A write that fails (a full disk) ends the file at once; the recording goes on in a
// new file at the first key frame after the drive has room again. An MP4 file holds no more
// events than the station reads of one (kMaxRecordingEventSamples), and a file ended for its events
// covers a whole second, which the station keeps: events beyond the bound wait for the next file.
// Every operation holds the recorder's lock.
class Recorder : public MediaRecorder {
public:
    static constexpr int32_t kKindAvi = 0;
    static constexpr int32_t kKindMp4 = 1;
    // An MP4 file that cannot be created is tried again under a new name, this often in all.
    static constexpr int32_t kMp4OpenAttempts = 5;
    static constexpr int32_t kMp4OpenRetryMs = 100;
    static constexpr int32_t kSplitBySize = 1;
    static constexpr int32_t kSplitByDuration = 2;
    static constexpr int32_t kSplitByFrames = 4;
    static constexpr int32_t kMaxSplitSizeMb = 2000;
    // An AVI 1.0 file splits here even when the size rule is off: its sizes are 32-bit.
    static constexpr uint64_t kAviLimitBytes = uint64_t{kMaxSplitSizeMb} << 20;
    // The free space below reserve + this is "short".
    static constexpr int32_t kShortSpaceExtraMb = 100;
    // After a failed write a new file is made once this much more than the reserve is free: what
    // a file buffers before its first write.
    static constexpr uint64_t kResumeRoomBytes = platform::fs::OutputFile::kBufferSize;
    // An MP4 file that holds this many events (its first, carried over, among them) goes on in a
    // new file at the first key frame once its pictures cover kEventSplitMinimumUs, as a split
    // does: the station deletes a recording shorter than a whole second with its events. Events
    // that come while the file holds kMaxRecordingEventSamples are held for the next file, at most
    // kMaxHeldEvents (13 MB); more are dropped. AVI files hold no events.
    static constexpr int32_t kEventSplitSamples = int32_t(kMaxRecordingEventSamples) - 1000;
    static constexpr int64_t kEventSplitMinimumUs = 1'000'000;
    static constexpr size_t kMaxHeldEvents = 2 * size_t(kMaxRecordingEventSamples);

    explicit Recorder(RecorderEnvironment environment = {});
    ~Recorder() override;

    bool isRecording() override;
    int32_t audioType() override;
    void setAudioType(int32_t type) override;
    void setSampleRate(int32_t rate) override;
    void setChannels(int32_t channels) override;
    void setVideoCodec(int32_t codec) override;
    void setFrameRate(int32_t framesPerSecond) override;
    bool openFile(bool lock, int32_t eventDuration, int32_t interval) override;
    bool closeFile(bool lock) override;
    void writeVideo(const uint8_t* data, int32_t size, int32_t frameType, int32_t seconds,
                    int32_t microseconds, int64_t arrivalUs) override;
    void writeAudio(const uint8_t* data, int32_t size, int32_t seconds, int32_t microseconds,
                    int64_t arrivalUs) override;
    // A record of Type 0 is taken as "T". The first event of a file is kept for its continuation
    // files; in the sample written, a "T" record carries whether the recording is timed and the
    // seconds it has left.
    bool writeEvent(const EventRecord& record, int32_t size, int32_t seconds, int32_t microseconds,
                    bool lock) override;
    void setPictureSize(int32_t width, int32_t height, int32_t colourDepth) override;
    void setReorderDepth(int32_t pictures) override;
    bool startRecording(const RecordingStart& start) override;
    std::optional<RecordingStart> continuation() override;
    RecorderSettings settings() override;
    void copySettings(const RecorderSettings& settings) override;
    std::wstring folder() override;
    void setFolder(const std::wstring& folder) override;
    std::wstring prefix() override;
    void setPrefix(const std::wstring& prefix) override;
    void setRequestedName(const std::wstring& name) override;
    bool setSplitRule(int32_t rule, bool on) override;
    int32_t splitLimit(int32_t rule) override;
    void setSplitLimit(int32_t rule, int32_t value) override;
    void setReserve(int32_t megabytes) override;
    void setRecyclePermission(bool on) override;
    std::wstring popFinishedFile() override;

    // Checks the limits after a video frame: true when the recording was stopped (free space
    // below the reserve, or the end of a timed recording).
    bool onFrame(bool lock);
    // The next file's path; none when the folder cannot be made or every name is taken.
    std::optional<std::string> makeFileName(const std::string& extension, const LocalTimeMs& now);
    void setAudioOff(bool off);
    void setPictureDepth(int32_t colourDepth);

    int32_t fileKind() const { return kind_; }
    uint32_t videoFramesWritten();
    uint32_t audioBlocksWritten();
    uint64_t bytesWritten();
    int32_t eventsWritten();
    bool spaceShort();
    int32_t reserve();
    bool recyclePermission();
    std::wstring currentFilePath();
    std::wstring requestedName();

protected:
    explicit Recorder(int32_t kind, RecorderEnvironment environment);

    // The file format. Called under the lock while a file is open (createFile: being opened).
    virtual bool createFile(const std::string& path);
    // True when the file was finished whole; its pictures end at endUs on the time line.
    virtual bool finishFile(int64_t endUs);
    // True once a write to the file failed.
    virtual bool writeFailed() const;
    // A picture decoded at decodeUs and shown at presentUs (not before its decoding).
    virtual void storeVideo(const uint8_t* data, int32_t size, bool key, int64_t decodeUs, int64_t presentUs);
    // Sound of that many samples (per channel).
    virtual void storeAudio(const uint8_t* data, int32_t size, int64_t samples);
    // AVI files hold no events: they are accepted and dropped.
    virtual bool storeEvent(const EventRecord& record);

    const RecorderSettings& current() const { return settings_; }
    // The picture size files are opened with until the decoded size is told.
    void assumePictureSize(int32_t width, int32_t height);
    // The picture size of the file being written.
    int32_t fileWidth() const { return fileWidth_; }
    int32_t fileHeight() const { return fileHeight_; }
    const platform::fs::OutputFile::Clock& flushClock() const { return environment_.flushClock; }

private:
    // A file opened for a frame that arrived at arrivalUs (the monotonic clock) is named by the
    // local time of its arrival; without one, by the local time now.
    bool open(int32_t duration, int32_t interval, std::optional<int64_t> arrivalUs = std::nullopt);
    LocalTimeMs localTimeAt(std::optional<int64_t> arrivalUs) const;
    void close();
    // Closes the file with the pictures still held: the recording ends, also one that waits for a
    // new file.
    void endRecording();
    // Ends the file whose write failed; the recording waits for room for a new file.
    void endFailedFile();
    // The first key frame at timeUs, arrived at arrivalUs, after a failed write or a start at a
    // key frame: a new file when the drive has room.
    void resumeInNewFile(int64_t timeUs, int64_t arrivalUs);
    // A key picture shown at presentUs and decoded at decodeUs: a file that waits for one, or is due
    // to go on in a new one, begins there.
    void beginFileAt(int64_t presentUs, int64_t decodeUs, int64_t arrivalUs);
    // The pictures whose decoding times are known go into the file, which checks its limits.
    void writeHandedOutPictures();
    // Into the file being written; false when it was not written.
    bool addToFile(const DecodeTimeQueue::Picture& picture);
    // The pictures still held for their decoding times go into the file that ends the recording.
    void writeHeldPictures();
    // Writes the first event of a file; a new recording's own record takes the file's time.
    bool writeFirstEvent(EventRecord first, bool newRecording);
    // Closes the file and continues the recording in a new one; false when that one fails.
    bool continueInNewFile(const std::function<void()>& betweenFiles = {});
    std::optional<RecordingStart> continuationLocked() const;
    // Where the file ends on the time line: with its sound, unless that ended before its last
    // picture; the sound is brought there with silence.
    int64_t endOfFile();
    void writeSilence(int64_t samples);
    // Samples (per channel) written to the sound track, in that many bytes.
    void noteSoundWritten(int64_t samples, uint64_t bytes);
    void writeEmptyPictures(int64_t count);
    bool stopOnLimits();
    bool splitDue() const;
    // The file holds kEventSplitSamples events or more, and a whole second of pictures.
    bool eventSplitDue() const;
    // Writes an event into the file: the first is kept for the continuation files and followed by
    // the events held for the file.
    bool storeEventSample(EventRecord sample, int32_t size);
    // Keeps an event for the next file; false when kMaxHeldEvents wait already.
    bool holdEvent(const EventRecord& sample);
    // The held events go with the recording that ends.
    void dropHeldEvents();
    std::optional<uint64_t> availableBytes();
    double secondsCovered() const;
    void changeFormat(int32_t RecorderSettings::*field, int32_t value);

    const int32_t kind_;
    RecorderEnvironment environment_;
    RecorderSettings settings_;
    bool pictureSizeKnown_ = false;

    std::string path_;             // the file being written, or the last one
    int64_t fileStartSeconds_ = 0; // the time in the name of the file being written
    std::string spaceFolder_;      // absolute folder whose drive's free space counts
    bool recording_ = false;
    bool timed_ = false;
    int32_t remainingSeconds_ = 0;
    std::optional<EventRecord> keptEvent_;
    uint32_t framesWritten_ = 0;
    uint32_t audioBlocksWritten_ = 0;
    uint64_t bytesWritten_ = 0;
    int32_t eventsWritten_ = 0;
    // Where the samples of both tracks go: the camera's times with its clock's steps taken out.
    RecordingTimeline timeline_;
    DecodeTimeQueue pictures_;
    RecordedSoundFormat fileSound_{1, 8000, 1}; // of the file being written
    SoundTrackPosition soundTrack_;
    std::vector<uint8_t> silence_;
    AviPictureSlots aviSlots_;
    int64_t fileStartUs_ = 0;  // where the file's time starts: its first picture's (AVI: decoding) time
    int64_t firstShownUs_ = 0; // the first picture's presentation time
    int64_t lastFrameUs_ = 0;  // the latest presentation time in the file
    int32_t fileWidth_ = 0;
    int32_t fileHeight_ = 0;
    bool fileSizeKnown_ = false;
    bool fileStarted_ = false;        // at its first key picture: its time is known
    bool continueAtKeyFrame_ = false; // split or picture-size change
    bool restartPending_ = false;     // folder change
    bool spaceShort_ = false;
    // Set while the recording waits for a new file: after a failed write, or a start at a key frame.
    std::optional<RecordingStart> resume_;
    std::optional<int64_t> failedAtUs_;  // the last frame of the failed file
    std::deque<EventRecord> heldEvents_; // for the next file: this one holds all it may
    bool droppingEvents_ = false;
    std::deque<std::string> finished_;

    platform::media::AviWriter avi_;
};
