#pragma once

#include "tools/simcam/codecs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace simcam {

// What the camera's microphone hears: a 440 Hz tone, or a signal that never repeats (noise, its
// n-th sample the same whatever the sound's clock does) with a click (10 ms of 1 kHz, far louder
// than the noise, in place of the noise) from the sample produced at every whole second of the
// camera's clock.
enum class AudioSignal { Tone, MarkedNoise };

// Encodes the signal with libavcodec and cuts the coded bytes into 20 ms payloads.
// G.722 at 56 or 48 kbit/s keeps the upper 7 or 6 bits of every 64 kbit/s code (the band
// split that G.722 is designed for), packed least significant bit first. G.726 codes are packed
// most significant bit first. Both packings are the ones the station's speech decoders read.
class AudioEncoder {
public:
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // clockPpm: the sound's sample clock runs that many parts per million fast (positive) or slow
    // against the camera's clock (see CameraConfig::soundClockPpm).
    static std::unique_ptr<AudioEncoder> open(AudioCodec codec, int g722Bitrate, AudioSignal signal,
                                              int clockPpm, std::string& error);

    // The next 20 ms payload; false when the encoder fails.
    bool next(std::vector<uint8_t>& payload);

private:
    AudioEncoder() = default;
    bool encodeMore();
    int16_t sample();
    // The first sample produced at or after the camera's whole second.
    int64_t firstSampleOfSecond(int64_t second) const;
    void packReducedG722(std::vector<uint8_t>& payload);

    AudioCodec codec_ = AudioCodec::Pcmu;
    int g722Bitrate_ = 64000;
    AudioSignal signal_ = AudioSignal::Tone;
    int64_t clockPpm_ = 0;
    uint32_t noise_ = 0x2545F491;
    int64_t clickSecond_ = 0; // the whole second of the click sounding or next due
    int64_t clickStart_ = 0;  // its first sample
    size_t payloadBytes_ = 0;
    AVCodecContext* context_ = nullptr;
    AVFrame* samples_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t sampleIndex_ = 0;
    std::vector<uint8_t> coded_; // coded bytes not yet sent
};

} // namespace simcam
