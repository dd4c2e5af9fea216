#pragma once

#include "apps/ActiveX/control/recording/recorder.h"
#include "shared/lib_dvr/mp4_file_writer.h"

#include <cstdint>
#include <vector>

// The recorder the station uses: every rule of Recorder, with MP4 files written through
// lib_dvr::MP4FileWriter ("vide", "soun" and the camera events in "EVET"). A sample's duration is
// known only when the next one arrives, so video and audio are written one sample behind; at the
// close the last frame takes the duration of the one before (else 90000 / frame rate) and the
// last audio payload the duration its bytes hold.
class MP4Recorder : public Recorder {
public:
    static constexpr uint32_t kVideoTimeScale = 90000;
    static constexpr size_t kMaxVideoFrame = 819200;
    static constexpr size_t kMaxAudioPayload = 4096;

    explicit MP4Recorder(RecorderEnvironment environment = {});
    ~MP4Recorder() override;

    // Track names by AudioCodecId and VideoCodecId; "" for an unknown id.
    static const char* audioTrackName(int32_t audioType);
    static const char* videoTrackName(int32_t videoCodec);
    // Samples (per channel) one audio payload of the type holds: linear PCM and G.711 by their
    // bytes, the other codecs 20 ms.
    static uint64_t audioDuration(int32_t audioType, int32_t sampleRate, int32_t channels, int32_t bytes);

private:
    struct Pending {
        std::vector<uint8_t> data;
        int64_t timeUs = 0;
        bool held = false;
    };

    bool createFile(const std::string& path) override;
    bool finishFile() override;
    bool writeFailed() const override;
    void storeVideo(const uint8_t* data, int32_t size, bool key, int64_t timeUs) override;
    void storeAudio(const uint8_t* data, int32_t size) override;
    bool storeEvent(const EventRecord& record) override;

    void writePendingVideo(uint64_t duration);
    void writePendingAudio();
    static void hold(Pending& pending, const uint8_t* data, int32_t size, int64_t timeUs);

    lib_dvr::MP4FileWriter writer_;
    const char* audioTrack_ = "";
    const char* videoTrack_ = "";
    int32_t audioType_ = 0;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 1;
    Pending video_;
    Pending audio_;
    uint64_t lastVideoDuration_ = 0;
};
