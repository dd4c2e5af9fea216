#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libs/mp4/reader.h"
#include "libs/mp4/writer.h"
#include "shared/lib_dvr/file_writer.h"

namespace lib_dvr {

// Recording files in MP4: a "vide", a "soun" and an "EVET" track, each created by its first sample.
// Opening an existing name reads that file instead of writing it; the read operations and queries
// answer only for a file opened for reading.
class MP4FileWriter : public FileWriter {
public:
    // The clock decides when written samples go to the kernel (by default the monotonic one).
    explicit MP4FileWriter(platform::fs::OutputFile::Clock clock = {});
    MP4FileWriter(const MP4FileWriter&) = delete;
    MP4FileWriter& operator=(const MP4FileWriter&) = delete;
    // Closes an open file without optimising.
    ~MP4FileWriter() override;

    bool open(const char* fileName) override;
    // Opens an existing recording for reading only: a missing or unreadable file is never created.
    // stop, when given, is asked now and then while the file is opened; true ends the opening.
    bool openForReading(const char* fileName, const std::function<bool()>& stop = {});
    // Opens a new file for writing; false when anything of that name exists already, so that a
    // recorder never reads or replaces an older file under the name it chose.
    bool createNew(const char* fileName);
    bool writeAudio(const char* encodingName, uint32_t timeScale, const uint8_t* data, uint32_t size,
                    uint64_t duration, uint32_t channels) override;
    bool writeVideo(const char* encodingName, uint32_t timeScale, uint16_t width, uint16_t height,
                    const uint8_t* data, uint32_t size, uint64_t duration) override;
    // A picture presented compositionOffset after it is decoded: a camera that sends its pictures
    // out of their order (B-pictures). The track's presentation starts with its first picture's.
    bool writeVideo(const char* encodingName, uint32_t timeScale, uint16_t width, uint16_t height,
                    const uint8_t* data, uint32_t size, uint64_t duration, uint64_t compositionOffset);
    bool writeEvent(const char* trackType, const uint8_t* data, uint32_t size) override;
    // Optimising rewrites the finished file with its movie box first.
    bool close(bool optimize) override;
    // True once a write to the file being written failed.
    bool writeFailed() const { return writer_.failed(); }

    // Sample ids count from 1. With *buffer null the sample is read into a buffer allocated with
    // malloc() that the caller frees; otherwise *size is the capacity of *buffer and must hold the
    // sample. On success *size is the sample's size.
    virtual bool readObjectDescriptorSample(int32_t sampleId, uint8_t** buffer, uint32_t* size);
    virtual bool readSceneSample(int32_t sampleId, uint8_t** buffer, uint32_t* size);
    virtual bool readAudioSample(int32_t sampleId, uint8_t** buffer, uint32_t* size, bool* isSync);
    // startTime receives the low 32 bits of the start time in the track's time scale.
    virtual bool readVideoSample(int32_t sampleId, uint8_t** buffer, uint32_t* size, uint32_t* startTime,
                                 bool* isSync);
    virtual bool readEventSample(int32_t sampleId, uint8_t** buffer, uint32_t* size, bool* isSync);
    virtual bool getH264ParameterSets(std::vector<std::vector<uint8_t>>& sequenceHeaders,
                                      std::vector<std::vector<uint8_t>>& pictureHeaders);
    // "mp4v", "jpeg" or "avc1" (any other media data name as it stands), or null.
    virtual const char* getVideoCodecName();
    virtual uint16_t getVideoWidth();
    virtual uint16_t getVideoHeight();
    virtual uint32_t getVideoMaxSampleSize();
    virtual uint32_t getVideoSampleCount();
    virtual uint32_t getEventSampleCount();
    virtual uint32_t getVideoTimeScale();
    // Whole seconds.
    virtual uint64_t getDuration();

private:
    bool isOpen() const { return fileName_.has_value(); }
    bool keepName(const char* fileName);
    // Reads the kept name's file; forgets the name when it is no recording.
    bool openReader(const char* fileName, const std::function<bool()>& stop = {});
    bool createFile(const char* fileName, platform::fs::OutputFile::Creation creation);
    bool requireWritable();
    bool addVideoTrack(const char* encodingName, uint32_t timeScale, uint16_t width, uint16_t height);
    bool writeH264(std::span<const uint8_t> sample, uint64_t duration, uint64_t compositionOffset);
    bool readSample(const mp4::Track* track, int32_t sampleId, uint8_t** buffer, uint32_t* size,
                    uint32_t* startTime, bool* isSync);
    const mp4::Track* readTrack(uint32_t trackId) const;

    std::optional<std::string> fileName_;
    mp4::Writer writer_;
    mp4::Reader reader_;
    uint32_t audioTrackId_ = 0;
    uint32_t videoTrackId_ = 0;
    uint32_t eventTrackId_ = 0;
    uint8_t videoObjectType_ = 0;
    bool audioWithoutDuration_ = false;
    char codecName_[5] = {};
    // Reused for every H.264 sample.
    std::vector<std::span<const uint8_t>> units_;
    std::vector<std::span<const uint8_t>> pieces_;
    std::vector<uint8_t> lengthFields_;
};

} // namespace lib_dvr
