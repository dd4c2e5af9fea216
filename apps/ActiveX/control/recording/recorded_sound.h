#pragma once

#include <cstdint>
#include <vector>

// The sound a recorder is given, as it counts it: 16-bit linear PCM and G.711 by their samples,
// which can be cut and have a silence; the other codecs' payloads count 20 ms each and are written
// whole.
class RecordedSoundFormat {
public:
    // audioType: the AudioCodecId of what the recorder is given (1 linear PCM, 2 A-law, 3 u-law).
    RecordedSoundFormat(int32_t audioType, int32_t sampleRate, int32_t channels);

    int32_t sampleRate() const { return sampleRate_; }
    // Bytes of one sample of every channel; 0 for a codec whose payloads are written whole.
    int32_t sampleBytes() const { return sampleBytes_; }
    // The byte that, repeated, is silence (PCM and G.711 only).
    uint8_t silenceByte() const { return silenceByte_; }
    // Samples (per channel) in a payload of that many bytes.
    int64_t samplesIn(int32_t bytes) const;
    // Samples (per channel) that play that long.
    int64_t samplesOf(int64_t durationUs) const;
    int64_t lengthUs(int64_t samples) const;

private:
    int32_t sampleRate_;
    int32_t sampleBytes_ = 0;
    uint8_t silenceByte_ = 0;
};

// Where a file's sound track stands on the recording's time line: it begins with the file's first
// picture, and each piece of sound goes where the time line put it. A piece up to kSteadyUs off the
// track's end joins it as it is; one less than kAbsorbUs off joins it stretched or squeezed by up
// to kMostStretch, so that the track comes back to the pieces' times over about a second: a sound clock that
// drifts against the pictures, or a sender report that re-maps its time by a little, is absorbed without a
// click. A piece further on is a real gap, filled with silence; one further back overlaps what the track
// holds, which is left out of it once. No silence stands for more time than passed between the arrivals it
// lies between, plus kSilenceMarginUs: beyond that, the track's time goes on without it.
class SoundTrackPosition {
public:
    static constexpr int64_t kAbsorbUs = 4'000;
    static constexpr int64_t kSteadyUs = 500;
    static constexpr double kMostStretch = 0.005;

    struct Placement {
        int64_t silence = 0; // samples of silence before the piece
        int64_t skip = 0;    // samples at the piece's start already in the track
        int64_t length = 0;  // samples the rest of the piece takes in the track
    };

    void start(int64_t fileStartUs, int32_t sampleRate);
    // A piece of samples placed at placedUs. A codec written whole is written as it is. The caller
    // writes what the placement says.
    Placement place(int64_t placedUs, int64_t samples, bool cuttable);
    void advance(int64_t samples) { written_ += samples; }
    // Samples of silence that bring the track to timeUs.
    int64_t samplesTo(int64_t timeUs) const;
    int64_t endUs() const;
    bool empty() const { return written_ == 0; }

private:
    int64_t samplesAt(int64_t timeUs) const;

    int64_t startUs_ = 0;
    int32_t sampleRate_ = 8000;
    int64_t written_ = 0;
    double owedSamples_ = 0; // fractions of a sample the stretching still owes the track
};

// Stretches or squeezes pieces of sound to the length the track gives them, by resampling: 16-bit
// linear PCM between neighbouring samples, every other format to the nearest sample. The position
// between pieces carries over, so a run of pieces is one smooth signal.
class SoundStretcher {
public:
    // The largest piece the audio sink hands on.
    static constexpr int32_t kMostPieceBytes = 4096;

    // bytesPerSample: of one sample of every channel; linearPcm: 16-bit samples.
    void start(int32_t bytesPerSample, int32_t channels, bool linearPcm);
    // The piece of samples in as length samples; the result stays until the next call.
    const uint8_t* stretch(const uint8_t* in, int64_t samples, int64_t length);

private:
    int32_t bytesPerSample_ = 2;
    int32_t channels_ = 1;
    bool linearPcm_ = true;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> last_; // the sample before the piece
    bool haveLast_ = false;
};
