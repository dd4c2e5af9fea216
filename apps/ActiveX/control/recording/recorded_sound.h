#pragma once

#include <cstdint>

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
    int64_t lengthUs(int64_t samples) const;

private:
    int32_t sampleRate_;
    int32_t sampleBytes_ = 0;
    uint8_t silenceByte_ = 0;
};

// Where a file's sound track stands on the recording's time line: it begins with the file's first
// picture, and each piece of sound goes where the time line put it. Silence fills a gap before a
// piece, and what of a piece lies before the end of the track already written is left out; a piece
// less than kSlackUs off the track's end joins it as it is.
class SoundTrackPosition {
public:
    static constexpr int64_t kSlackUs = 2000;

    struct Cut {
        int64_t silence = 0; // samples of silence before the piece
        int64_t skip = 0;    // samples at the piece's start already in the track
    };

    void start(int64_t fileStartUs, int32_t sampleRate);
    // A piece of samples placed at placedUs. A codec written whole is neither cut nor padded.
    Cut cut(int64_t placedUs, int64_t samples, bool cuttable) const;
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
};
