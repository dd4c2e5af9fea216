#include "apps/ActiveX/audio/frame_encoder.h"
#include "apps/ActiveX/audio/speech_codec.h"
#include "apps/ActiveX/audio/tests/test_signals.h"

#include "apps/ActiveX/audio/tests/debug_log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

SpeechCodecSettings frameSettings(uint16_t family, uint16_t kind)
{
    const bool wide = family == kSpeechG722;
    SpeechCodecSettings settings{family, kind, static_cast<uint16_t>(wide ? 16000 : 8000),
                                 static_cast<uint16_t>(wide ? 320 : 160), 0};
    settings.frameBytes = static_cast<uint16_t>(codedBytesPerFrame(settings));
    return settings;
}

TEST(SpeechCodecInit, ChecksAndMessages)
{
    struct Case {
        SpeechCodecSettings settings;
        int result;
        const char* encoderMessage;
        const char* decoderMessage;
    };
    const Case cases[] = {
        {{0, 0, 8000, 160, 320}, 0, "", ""},
        {{1, 2, 8000, 160, 320}, 0, "", ""},
        {{2, 1, 16000, 320, 140}, 0, "", ""},
        {{4, 0, 8000, 160, 320}, -1, "codec error\n", "codec error\n"},
        {{0, 1, 16000, 160, 320},
         -1,
         "G.711&G.726 dont support the sampleingRate(16000)!\n",
         "G.711&G.726 dont support the sampleingRate(16000)!\n"},
        {{1, 0, 11025, 160, 320},
         -1,
         "G.711&G.726 dont support the sampleingRate(11025)!\n",
         "G.711&G.726 dont support the sampleingRate(11025)!\n"},
        {{2, 0, 8000, 320, 160},
         -1,
         "G.722 dont support the sampleingRate(8000)!\n",
         "G.722 dont support the sampleingRate(8000)!\n"},
        {{3, 0, 8000, 160, 320},
         -1,
         "audio encoder init error : encoder type error!!\n",
         "decoder inite error!!\n "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "family " << c.settings.family << " rate " << c.settings.sampleRate);
        auto encoder = SpeechEncoder::create();
        auto decoder = SpeechDecoder::create();
        DebugLogCapture debugLog;
        EXPECT_EQ(encoder->init(c.settings), c.result);
        EXPECT_EQ(debugLog.take(), c.encoderMessage);
        EXPECT_EQ(decoder->init(c.settings), c.result);
        EXPECT_EQ(debugLog.take(), c.decoderMessage);
    }
}

TEST(SpeechCodecInit, OutOfRangeKindsBecomeZero)
{
    struct Case {
        uint16_t family;
        uint16_t kind;
        uint16_t storedKind;
        int codedBytes;
    };
    const Case cases[] = {
        {kSpeechG711, 2, 2, 160}, {kSpeechG711, 3, 0, 160}, {kSpeechG726, 3, 3, 60},
        {kSpeechG726, 5, 0, 80},  {kSpeechG722, 3, 3, 120}, {kSpeechG722, 4, 0, 160},
    };
    const std::vector<int16_t> pcm(320, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " kind " << c.kind);
        auto encoder = SpeechEncoder::create();
        ASSERT_EQ(encoder->init(frameSettings(c.family, c.kind)), 0);
        EXPECT_EQ(encoder->getConfig().kind, c.storedKind);
        std::vector<uint8_t> coded(160);
        EXPECT_EQ(encoder->encode(pcm, coded), c.codedBytes);
    }
}

TEST(SpeechCodecInit, AFailedInitialisationLeavesTheHandleUnusable)
{
    auto decoder = SpeechDecoder::create();
    EXPECT_EQ(decoder->init({kSpeechG722, 0, 8000, 320, 160}), -1);
    const std::vector<uint8_t> coded(160, 0x55);
    std::vector<int16_t> pcm(320, 7);
    EXPECT_EQ(decoder->decode(coded, pcm), 0);
    EXPECT_EQ(pcm, std::vector<int16_t>(320, 7));

    // A handle that worked stops working when initialised again with bad settings.
    auto encoder = SpeechEncoder::create();
    ASSERT_EQ(encoder->init(frameSettings(kSpeechG722, 0)), 0);
    EXPECT_EQ(encoder->init({kSpeechG722, 0, 8000, 320, 640}), -1);
    std::vector<uint8_t> out(160);
    EXPECT_EQ(encoder->encode(std::vector<int16_t>(320, 100), out), 0);

    // Never initialised at all.
    EXPECT_EQ(SpeechDecoder::create()->decode(coded, pcm), 0);
}

TEST(SpeechCodecInit, G726StateTakesOnlyTheLibrarysRates)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(speech::G726State::create(16000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[G726] unsupported bit-rate\n");
    EXPECT_TRUE(speech::G726State::create(24000));
    EXPECT_TRUE(speech::G726State::create(32000));
}

// A G.722 decoder reads its configured coded bytes but writes one frame at most: codes beyond the frame are
// dropped, samples beyond the codes are silence.
TEST(SpeechCodecFrames, G722CodedBytesThatDoNotFitTheFrame)
{
    struct Case {
        uint16_t kind;
        uint16_t frameBytes;
        size_t decodedSamples;
    };
    const Case cases[] = {{0, 200, 320}, {1, 200, 320}, {0, 100, 200}, {2, 60, 160}};
    const std::vector<uint8_t> coded(200, 0x3C);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " bytes " << c.frameBytes);
        auto decoder = SpeechDecoder::create();
        ASSERT_EQ(decoder->init({kSpeechG722, c.kind, 16000, 320, c.frameBytes}), 0);
        std::vector<int16_t> pcm(330, 7777);
        EXPECT_EQ(decoder->decode(coded, pcm), 320);
        EXPECT_NE(pcm[c.decodedSamples - 1], 7777);
        EXPECT_EQ(std::count(pcm.begin() + static_cast<long>(c.decodedSamples), pcm.begin() + 320, 0),
                  static_cast<long>(320 - c.decodedSamples));
        EXPECT_EQ(std::count(pcm.begin() + 320, pcm.end(), 7777), 10);
    }
}

struct FrameCase {
    uint16_t family;
    uint16_t kind;
    size_t samples;
    size_t codedBytes;
};

const FrameCase kFrameCases[] = {
    {kSpeechG711, 0, 160, 160}, {kSpeechG711, 1, 160, 160}, {kSpeechG726, 0, 160, 80},
    {kSpeechG726, 2, 160, 60},  {kSpeechG722, 0, 320, 160}, {kSpeechG722, 1, 320, 140},
    {kSpeechG722, 2, 320, 120},
};

// Every frame codes to the same size, so packed G.722 carries no bits from one frame into the next, and
// buffers shorter than one frame are refused instead of being read or written past their end.
TEST(SpeechCodecFrames, SizesAndShortBuffers)
{
    const std::vector<int16_t> signal = makeSweep(16000, 0.2, 9000);
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " kind " << c.kind);
        const SpeechCodecSettings settings = frameSettings(c.family, c.kind);
        auto encoder = SpeechEncoder::create();
        auto decoder = SpeechDecoder::create();
        ASSERT_EQ(encoder->init(settings), 0);
        ASSERT_EQ(decoder->init(settings), 0);
        EXPECT_EQ(codedBytesPerFrame(settings), static_cast<int>(c.codedBytes));

        std::vector<uint8_t> coded(c.codedBytes);
        std::vector<int16_t> pcm(c.samples);
        const std::span<const int16_t> input(signal);
        EXPECT_EQ(encoder->encode(input.first(c.samples - 1), coded), 0);
        EXPECT_EQ(encoder->encode(input.first(c.samples), std::span(coded).first(c.codedBytes - 1)), 0);
        EXPECT_EQ(decoder->decode(std::span(coded).first(c.codedBytes - 1), pcm), 0);
        EXPECT_EQ(decoder->decode(coded, std::span(pcm).first(c.samples - 1)), 0);
        for (size_t frame = 0; frame < 4; ++frame) {
            EXPECT_EQ(encoder->encode(input.subspan(frame * c.samples, c.samples), coded),
                      static_cast<int>(c.codedBytes));
            EXPECT_EQ(decoder->decode(coded, pcm), static_cast<int>(c.samples));
        }
    }
}

struct RoundTripCase {
    uint16_t family;
    uint16_t kind;
    int delay;
    double minimumSnr;
};

// Four tones across the speech band through encoder and decoder.
TEST(SpeechCodecFrames, RoundTripSignalToNoise)
{
    const RoundTripCase cases[] = {
        {kSpeechG711, 0, 0, 35},  {kSpeechG711, 1, 0, 35},  {kSpeechG726, 0, 0, 21},  {kSpeechG726, 2, 0, 15},
        {kSpeechG722, 0, 22, 31}, {kSpeechG722, 1, 22, 25}, {kSpeechG722, 2, 22, 19},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " kind " << c.kind);
        const SpeechCodecSettings settings = frameSettings(c.family, c.kind);
        const size_t samples = settings.frameSamples;
        std::vector<int16_t> input(settings.sampleRate * 2);
        for (size_t i = 0; i < input.size(); ++i) {
            const double t = static_cast<double>(i) / settings.sampleRate;
            double value = 0;
            int phase = 0;
            for (double frequency : {250.0, 700.0, 1500.0, 3100.0}) {
                value += 2500 * std::sin(2 * std::numbers::pi * frequency * t + phase++);
            }
            input[i] = static_cast<int16_t>(std::lround(value));
        }
        auto encoder = SpeechEncoder::create();
        auto decoder = SpeechDecoder::create();
        ASSERT_EQ(encoder->init(settings), 0);
        ASSERT_EQ(decoder->init(settings), 0);
        std::vector<int16_t> output(input.size());
        std::vector<uint8_t> coded(settings.frameBytes);
        for (size_t start = 0; start + samples <= input.size(); start += samples) {
            ASSERT_EQ(encoder->encode(std::span(input).subspan(start, samples), coded), settings.frameBytes);
            ASSERT_EQ(decoder->decode(coded, std::span(output).subspan(start, samples)),
                      static_cast<int>(samples));
        }
        // Skip the first 1000 samples while the adaptation settles.
        double signal = 0;
        double noise = 0;
        for (size_t i = 1000; i + static_cast<size_t>(c.delay) < output.size(); ++i) {
            const double error = output[i + static_cast<size_t>(c.delay)] - input[i];
            signal += static_cast<double>(input[i]) * input[i];
            noise += error * error;
        }
        EXPECT_GE(10 * std::log10(signal / noise), c.minimumSnr);
    }
}

TEST(FrameEncoder, InitPerFamily)
{
    struct Case {
        uint16_t family;
        uint16_t kind;
        bool accepted;
        int codedBytes;
        size_t pcmSamples;
    };
    const Case cases[] = {
        {0, 0, true, 160, 160}, {0, 1, true, 160, 160}, {1, 0, true, 80, 160},  {1, 1, true, 80, 160},
        {1, 2, true, 60, 160},  {1, 3, true, 60, 160},  {2, 0, true, 160, 320}, {2, 1, true, 140, 320},
        {2, 2, true, 120, 320}, {3, 0, false, 0, 0},    {7, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " kind " << c.kind);
        auto adapter = FrameEncoder::create();
        ASSERT_TRUE(adapter);
        EXPECT_EQ(adapter->init(c.family, c.kind), c.accepted);
        EXPECT_EQ(adapter->codedBytes(), c.codedBytes);
        std::vector<uint8_t> coded(160);
        const std::vector<int16_t> pcm(320, 500);
        EXPECT_EQ(adapter->encode(std::span(pcm).first(c.pcmSamples), coded), c.codedBytes);
        if (c.accepted) {
            // The host feeds 8 kHz frames of 160 samples for every codec: a short frame codes nothing.
            EXPECT_EQ(adapter->encode(std::span(pcm).first(c.pcmSamples - 1), coded), 0);
        }
    }
}

} // namespace
