#pragma once

#include "apps/ActiveX/control/recording/recorder.h"
#include "shared/lib_dvr/mp4_file_writer.h"

#include <cstdint>
#include <vector>

// The recorder the station uses: every rule of Recorder, with MP4 files written through
// lib_dvr::MP4FileWriter ("vide", "soun" and the camera events in "EVET"). A picture lasts until the
// next one's decoding time, so the video is written one picture behind; the last one lasts until the
// file's end. A picture shown later than it is decoded (a camera's B-pictures) carries the
// difference as its composition offset. Sound is written as it comes, each piece as long as its
// samples.
class MP4Recorder : public Recorder {
public:
    static constexpr uint32_t kVideoTimeScale = 90000;
    static constexpr size_t kMaxVideoFrame = 819200;

    explicit MP4Recorder(RecorderEnvironment environment = {});
    ~MP4Recorder() override;

    // Track names by AudioCodecId and VideoCodecId; "" for an unknown id.
    static const char* audioTrackName(int32_t audioType);
    static const char* videoTrackName(int32_t videoCodec);

private:
    bool createFile(const std::string& path) override;
    bool finishFile(int64_t endUs) override;
    bool writeFailed() const override;
    void storeVideo(const uint8_t* data, int32_t size, bool key, int64_t decodeUs,
                    int64_t presentUs) override;
    void storeAudio(const uint8_t* data, int32_t size, int64_t samples) override;
    bool storeEvent(const EventRecord& record) override;

    // Writes the held picture to be decoded until nextDecodeUs.
    void writeHeldPicture(int64_t nextDecodeUs);
    // Ticks of the video's time scale from the file's first decoding time.
    int64_t ticksAt(int64_t timeUs) const;

    lib_dvr::MP4FileWriter writer_;
    const char* audioTrack_ = "";
    const char* videoTrack_ = "";
    int32_t sampleRate_ = 0;
    int32_t channels_ = 1;
    // The picture waiting for the next one's time.
    std::vector<uint8_t> heldPicture_;
    int64_t heldDecodeUs_ = 0;
    int64_t heldPresentUs_ = 0;
    bool pictureHeld_ = false;
    bool fileDecodeStartKnown_ = false;
    int64_t fileDecodeStartUs_ = 0;
};
