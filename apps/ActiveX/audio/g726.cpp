#include "apps/ActiveX/audio/g726.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace speech {

struct G726RateTables {
    int bitRate;
    int bits;
    int thresholds[7];  // quantizer decision levels of DLN, ascending
    int levels[8];      // DQLN by quantizer magnitude
    int multipliers[8]; // W
    int transitions[8]; // F
};

namespace {

const G726RateTables kRates[] = {
    {24000, 3, {8, 218, 331}, {-2048, 135, 273, 373}, {-4, 30, 137, 582}, {0, 1, 2, 7}},
    {32000,
     4,
     {-124, 80, 178, 246, 300, 349, 400},
     {-2048, 4, 135, 213, 273, 323, 373, 425},
     {-12, 18, 41, 64, 112, 198, 355, 1122},
     {0, 0, 0, 1, 1, 1, 3, 7}},
};

constexpr int kFloatZero = 32; // sign 0, exponent 0, mantissa 32

int wrap16(int value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

int toFloat(int negative, int magnitude)
{
    const int exponent = std::bit_width(static_cast<unsigned>(magnitude));
    const int mantissa = magnitude == 0 ? 32 : (magnitude << 6) >> exponent;
    return (negative << 10) + (exponent << 6) + mantissa;
}

// Product of a predictor coefficient (16-bit, 2^-14) and a value in floating format.
int floatMultiply(int coefficient, int value)
{
    const unsigned raw = static_cast<uint16_t>(coefficient);
    const int coefficientSign = raw >> 15;
    const int magnitude = coefficientSign == 0 ? raw >> 2 : (16384 - (raw >> 2)) & 8191;
    const int exponent = std::bit_width(static_cast<unsigned>(magnitude));
    const int mantissa = magnitude == 0 ? 32 : (magnitude << 6) >> exponent;

    const int productExponent = ((value >> 6) & 15) + exponent;
    const int productMantissa = ((value & 63) * mantissa + 48) >> 4;
    const int product = productExponent <= 26 ? (productMantissa << 7) >> (26 - productExponent)
                                              : ((productMantissa << 7) << (productExponent - 26)) & 32767;
    return ((value >> 10) ^ coefficientSign) ? -product : product;
}

} // namespace

std::unique_ptr<G726State> G726State::create(int bitRate)
{
    for (const G726RateTables& tables : kRates) {
        if (tables.bitRate == bitRate) {
            return std::unique_ptr<G726State>(new (std::nothrow) G726State(tables));
        }
    }
    std::fputs("[G726] unsupported bit-rate\n", stderr);
    return nullptr;
}

G726State::G726State(const G726RateTables& tables) : tables_(tables)
{
    std::fill(std::begin(diffHistory_), std::end(diffHistory_), kFloatZero);
    std::fill(std::begin(signalHistory_), std::end(signalHistory_), kFloatZero);
}

int G726State::bitsPerCode() const
{
    return tables_.bits;
}

G726State::Estimate G726State::estimate() const
{
    int zeroSum = 0;
    for (int i = 0; i < 6; ++i) {
        zeroSum += floatMultiply(zeros_[i], diffHistory_[i]);
    }
    zeroSum = wrap16(zeroSum);
    const int sum = wrap16(zeroSum + floatMultiply(poles_[0], signalHistory_[0]) +
                           floatMultiply(poles_[1], signalHistory_[1]));

    return {sum >> 1, zeroSum >> 1, mixedScale()};
}

// The quantizer scale factor: the slow factor moved toward the fast one by the speed control. The product
// is taken of the difference's magnitude, so it truncates toward zero whatever the sign.
int G726State::mixedScale() const
{
    const int speed = speed_ >= 256 ? 64 : speed_ >> 2;
    const int slow = slowScale_ >> 6;
    const int difference = fastScale_ - slow;
    const int product = (std::abs(difference) * speed) >> 6;
    return slow + (difference < 0 ? -product : product);
}

int G726State::quantize(int difference, int scale) const
{
    const int magnitude = std::abs(difference);
    const int exponent = magnitude >= 2 ? std::bit_width(static_cast<unsigned>(magnitude)) - 1 : 0;
    const int logMagnitude = (exponent << 7) + (((magnitude << 7) >> exponent) & 127);
    const int normalised = logMagnitude - (scale >> 2);

    const int levelCount = (1 << (tables_.bits - 1)) - 1;
    int index = 0;
    while (index < levelCount && normalised >= tables_.thresholds[index]) {
        ++index;
    }
    const int mask = (1 << tables_.bits) - 1;
    int code = difference < 0 ? mask - index : index;
    if (code == 0) {
        code = mask; // the all-zero code is never sent
    }
    return code;
}

int G726State::reconstruct(int code, const Estimate& estimate)
{
    const int mask = (1 << tables_.bits) - 1;
    const int negative = code >> (tables_.bits - 1);
    const int index = negative ? mask - code : code;
    const int scale = estimate.scale;

    // Inverse quantizer.
    const int logLevel = tables_.levels[index] + (scale >> 2);
    const int magnitude = logLevel < 0 ? 0 : ((128 + (logLevel & 127)) << 7) >> (14 - ((logLevel >> 7) & 15));
    const int quantized = negative ? -magnitude : magnitude;
    const int signal = wrap16(estimate.signal + quantized);

    // Transition from a tone: partial reset of the predictor.
    const int slowInteger = slowScale_ >> 15;
    const int slowFraction = (slowScale_ >> 10) & 31;
    const int limit = slowInteger > 9 ? 31 << 10 : (32 + slowFraction) << slowInteger;
    const bool transition = tone_ && magnitude > ((limit + (limit >> 1)) >> 1);

    // Scale factor adaptation.
    const int fast = std::clamp(scale + (((tables_.multipliers[index] << 5) - scale) >> 5), 544, 5120);
    slowScale_ = slowScale_ + fast + ((-slowScale_) >> 6);
    fastScale_ = fast;

    // Predictor adaptation.
    const int partial = wrap16(quantized + estimate.zeroPart);
    const int partialSign = partial < 0 ? 1 : 0;
    const bool partialZero = partial == 0;
    const int signChange1 = partialSign ^ partialSigns_[0];
    const int signChange2 = partialSign ^ partialSigns_[1];

    const int pole1 = 4 * std::clamp(poles_[0], -8191, 8191);
    const int pole2Gradient =
        partialZero ? 0 : ((signChange2 ? -16384 : 16384) + (signChange1 ? pole1 : -pole1)) >> 7;
    const int pole2 = std::clamp(poles_[1] + pole2Gradient - (poles_[1] >> 7), -12288, 12288);
    const int pole1Gradient = partialZero ? 0 : (signChange1 ? -192 : 192);
    const int pole1Limit = 15360 - pole2;
    const int newPole1 = std::clamp(poles_[0] + pole1Gradient - (poles_[0] >> 8), -pole1Limit, pole1Limit);

    for (int i = 0; i < 6; ++i) {
        const int gradient = magnitude == 0 ? 0 : ((diffHistory_[i] >> 10) ^ negative) ? -128 : 128;
        zeros_[i] = transition ? 0 : wrap16(zeros_[i] + gradient - (zeros_[i] >> 8));
    }
    poles_[0] = transition ? 0 : newPole1;
    poles_[1] = transition ? 0 : pole2;
    const bool tone = !transition && pole2 < -11776;

    // Adaptation speed control.
    const int transitionWeight = tables_.transitions[index];
    shortMean_ += ((transitionWeight << 9) - shortMean_) >> 5;
    longMean_ += ((transitionWeight << 11) - longMean_) >> 7;
    const bool unsteady = scale < 1536 || std::abs((shortMean_ << 2) - longMean_) >= (longMean_ >> 3) || tone;
    const int speed = speed_ + ((((unsteady ? 1 : 0) << 9) - speed_) >> 4);
    speed_ = transition ? 256 : speed;
    tone_ = tone;

    partialSigns_[1] = partialSigns_[0];
    partialSigns_[0] = partialSign;
    for (int i = 5; i > 0; --i) {
        diffHistory_[i] = diffHistory_[i - 1];
    }
    diffHistory_[0] = toFloat(negative, magnitude);
    signalHistory_[1] = signalHistory_[0];
    signalHistory_[0] =
        signal < 0 ? toFloat(1, -signal & 32767) : toFloat(0, signal); // -32768 has magnitude 0
    return signal;
}

int G726State::encodeSample(int16_t sample)
{
    const Estimate now = estimate();
    const int code = quantize(sample / 4 - now.signal, now.scale);
    reconstruct(code, now);
    return code;
}

int16_t G726State::decodeSample(int code)
{
    const Estimate now = estimate();
    return static_cast<int16_t>(
        std::clamp(reconstruct(code & ((1 << tables_.bits) - 1), now) * 4, -32768, 32767));
}

void G726State::encodeFrame(std::span<const int16_t> pcm, std::span<uint8_t> coded)
{
    const int bits = tables_.bits;
    unsigned held = 0;
    int heldBits = 0;
    size_t written = 0;
    for (int16_t sample : pcm) {
        held = (held << bits) | static_cast<unsigned>(encodeSample(sample));
        heldBits += bits;
        if (heldBits >= 8) {
            heldBits -= 8;
            coded[written++] = static_cast<uint8_t>(held >> heldBits);
            held &= (1u << heldBits) - 1;
        }
    }
}

void G726State::decodeFrame(std::span<const uint8_t> coded, std::span<int16_t> pcm)
{
    const int bits = tables_.bits;
    const size_t bytes = static_cast<size_t>(frameBytes(static_cast<int>(pcm.size())));
    unsigned held = 0;
    int heldBits = 0;
    size_t read = 0;
    for (int16_t& sample : pcm) {
        if (heldBits < bits && read < bytes) {
            held = (held << 8) | coded[read++];
            heldBits += 8;
        }
        if (heldBits < bits) {
            sample = 0;
            continue;
        }
        heldBits -= bits;
        sample = decodeSample(static_cast<int>(held >> heldBits));
        held &= (1u << heldBits) - 1;
    }
}

} // namespace speech
