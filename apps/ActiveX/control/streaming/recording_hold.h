#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class MediaRecorder;

// Holds what a recording gets from a stream until the recorder can take it. From a key frame on,
// pictures and the sound that comes with them are kept in arrival order:
// - while nothing records, the latest group of pictures (from the latest key frame), so that a
//   recording begins with the camera's latest key picture and the pictures since, when that came
//   at most the hold's span before (a camera's key pictures may be a minute apart);
// - while the stream is not yet on the camera's clock: its pictures get their recorded times only
//   from the first sender report. They are written when the reports have come, each moved onto the
//   camera's clock by its own stream's first report: the pictures wait for the video's, then for
//   the sound's, up to kSoundReportWaitUs after the video's; sound whose report has not come by
//   then takes the video's way.
// The hold is bounded in bytes, in entries and in the time it spans; at a bound the oldest group of
// pictures goes, with the sound among it, so what is held always starts at a key frame. A group
// kept while nothing records is written from the start of the buffer, so that the memory it
// touches is that of the largest group; the memory is given back once the stream stops (clear).
class RecordingHold {
public:
    static constexpr size_t kDefaultBytes = size_t{4} << 20;
    static constexpr int64_t kDefaultSpanUs = 60'000'000;
    static constexpr size_t kDefaultEntries = 2048;
    static constexpr int64_t kSoundReportWaitUs = 5'000'000;

    explicit RecordingHold(size_t bytes = kDefaultBytes, int64_t spanUs = kDefaultSpanUs,
                           size_t entries = kDefaultEntries);
    RecordingHold(const RecordingHold&) = delete;
    RecordingHold& operator=(const RecordingHold&) = delete;

    // Streaming thread. A picture as the recorder would take it (frame type 1 key, 2 other), with
    // its time (on the camera's clock or not yet) and its arrival on the client's clock. Nothing is
    // held before a key frame; while nothing records, a key frame replaces what is held.
    void holdVideo(const uint8_t* data, int32_t size, int32_t frameType, int64_t timeUs, bool onCameraClock,
                   int64_t arrivalUs, bool recording);
    // Any thread. Sound for the recorder, with its time and its arrival: true when it was taken, to
    // be written with the pictures; false while no picture is held.
    bool holdAudio(const uint8_t* data, int32_t size, int64_t timeUs, bool onCameraClock, int64_t arrivalUs);
    // Streaming thread, once the reports came: writes what is held to the recorder in arrival order,
    // what is not yet on the camera's clock moved by the shift its stream's first report gave (the
    // video's for sound without one). Groups that began more than the span before nowUs are dropped.
    void release(MediaRecorder& recorder, int64_t videoShiftUs, std::optional<int64_t> soundShiftUs,
                 int64_t nowUs);
    // Streaming thread, or while no stream runs: forgets what is held and gives its memory back.
    void clear();
    bool holding() const { return holding_; }
    // Streaming thread: whether pictures now wait for the sound's first report.
    void awaitSound(bool awaiting) { awaitingSound_ = awaiting; }
    // Any thread.
    bool awaitingSound() const { return awaitingSound_; }

private:
    struct Entry {
        bool video = false;
        bool key = false;
        size_t offset = 0;
        int32_t size = 0;
        int32_t frameType = 0;
        int64_t timeUs = 0; // as the sink stamped it
        bool onCameraClock = false;
        int64_t arrivalUs = 0;
    };

    bool append(const Entry& entry, const uint8_t* data);
    // Where size bytes fit behind the newest entry; none when they do not.
    bool place(int32_t size, size_t& offset) const;
    Entry& front() { return entries_[head_]; }
    Entry& back() { return entries_[(head_ + count_ - 1) % entryCapacity_]; }
    void popFront();
    void giveMemoryBack();
    // Drops the oldest group of pictures with the sound among it; tells the first time a recording
    // loses pictures so.
    void dropOldestGroup(bool tell);
    // Drops the groups that began before arrivalUs.
    void dropGroupsBefore(int64_t arrivalUs, bool tell);
    void dropAll();

    const size_t byteCapacity_;
    const int64_t spanUs_;
    const size_t entryCapacity_;
    std::mutex lock_;
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<Entry[]> entries_;
    size_t head_ = 0;
    size_t count_ = 0;
    size_t writeOffset_ = 0; // behind the newest entry
    bool releasing_ = false; // the front entry is being written: it stays where it is
    bool boundLogged_ = false;
    bool recording_ = false;           // as the latest picture found it: a bound met then is told
    std::atomic<bool> holding_{false}; // a picture is held
    std::atomic<bool> awaitingSound_{false};
};
