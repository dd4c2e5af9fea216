#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace speech {

struct G726RateTables;

// G.726 ADPCM for one direction over 14-bit linear PCM, fed from and returning 16-bit samples.
class G726State {
public:
    // Null, after "[G726] unsupported bit-rate" on standard error, unless the rate is 24000 or 32000 bit/s
    // (3 or 4 bits per code); also null when memory is short.
    static std::unique_ptr<G726State> create(int bitRate);

    int bitsPerCode() const;

    // Coded bytes of `samples` codes packed most significant bit first; bits of an incomplete last byte
    // are dropped.
    int frameBytes(int samples) const { return samples * bitsPerCode() / 8; }

    // Encodes pcm.size() samples into frameBytes(pcm.size()) bytes of `coded` (caller checks the room).
    void encodeFrame(std::span<const int16_t> pcm, std::span<uint8_t> coded);
    // Decodes pcm.size() samples from frameBytes(pcm.size()) bytes of `coded`; samples whose code is not
    // complete in those bytes are silence.
    void decodeFrame(std::span<const uint8_t> coded, std::span<int16_t> pcm);

private:
    explicit G726State(const G726RateTables& tables);

    int encodeSample(int16_t sample);
    int16_t decodeSample(int code);

    struct Estimate {
        int signal;   // SE
        int zeroPart; // SEZ
        int scale;    // Y
    };
    Estimate estimate() const;
    int mixedScale() const;
    int quantize(int difference, int scale) const;
    int reconstruct(int code, const Estimate& estimate);

    const G726RateTables& tables_;
    int poles_[2] = {};        // A1, A2
    int zeros_[6] = {};        // B1..B6
    int diffHistory_[6];       // DQ1..DQ6, floating format
    int signalHistory_[2];     // SR1, SR2, floating format
    int speed_ = 0;            // AP
    int shortMean_ = 0;        // DMS
    int longMean_ = 0;         // DML
    int fastScale_ = 544;      // YU
    int slowScale_ = 34816;    // YL
    int partialSigns_[2] = {}; // PK1, PK2
    bool tone_ = false;        // TD
};

} // namespace speech
