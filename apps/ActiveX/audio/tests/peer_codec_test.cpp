// Our coders against independent implementations: libavcodec's, and spandsp's ITU-exact G.726.
#include "apps/ActiveX/audio/g711.h"
#include "apps/ActiveX/audio/speech_codec.h"
#include "apps/ActiveX/audio/tests/peer_codec.h"
#include "apps/ActiveX/audio/tests/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <spandsp/telephony.h>
// telephony.h first: it defines what g726.h declares with.
#include <spandsp/g726.h>
}

namespace {

// Index of the first difference in the first `count` elements, or -1.
template <typename T> long firstDifference(const std::vector<T>& a, const std::vector<T>& b, size_t count)
{
    const auto end = a.begin() + static_cast<long>(count);
    const auto mismatch = std::mismatch(a.begin(), end, b.begin());
    return mismatch.first == end ? -1 : mismatch.first - a.begin();
}

std::unique_ptr<SpeechEncoder> openEncoder(const SpeechCodecSettings& settings)
{
    auto encoder = SpeechEncoder::create();
    EXPECT_EQ(encoder->init(settings), 0);
    return encoder;
}

std::unique_ptr<SpeechDecoder> openDecoder(const SpeechCodecSettings& settings)
{
    auto decoder = SpeechDecoder::create();
    EXPECT_EQ(decoder->init(settings), 0);
    return decoder;
}

// Whole frames of `pcm` through a library encoder, concatenated.
std::vector<uint8_t> encodeFrames(const SpeechCodecSettings& settings, const std::vector<int16_t>& pcm)
{
    auto encoder = openEncoder(settings);
    const size_t frameSamples = settings.frameSamples;
    std::vector<uint8_t> out;
    std::vector<uint8_t> frame(frameSamples * 2);
    for (size_t start = 0; start + frameSamples <= pcm.size(); start += frameSamples) {
        const int bytes = encoder->encode(std::span(pcm).subspan(start, frameSamples), frame);
        EXPECT_GT(bytes, 0);
        out.insert(out.end(), frame.begin(), frame.begin() + bytes);
    }
    return out;
}

// Coded frames of `frameBytes` through a library decoder, concatenated.
std::vector<int16_t> decodeFrames(const SpeechCodecSettings& settings, const std::vector<uint8_t>& coded,
                                  size_t frameBytes)
{
    auto decoder = openDecoder(settings);
    std::vector<int16_t> out;
    std::vector<int16_t> frame(settings.frameSamples);
    for (size_t start = 0; start + frameBytes <= coded.size(); start += frameBytes) {
        EXPECT_EQ(decoder->decode(std::span(coded).subspan(start, frameBytes), frame), settings.frameSamples);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

std::vector<int> unpackCodes(const std::vector<uint8_t>& bytes, int bits, bool mostSignificantFirst)
{
    std::vector<int> codes;
    uint32_t held = 0;
    int count = 0;
    for (uint8_t byte : bytes) {
        held = mostSignificantFirst ? (held << 8) | byte : held | (static_cast<uint32_t>(byte) << count);
        count += 8;
        while (count >= bits) {
            count -= bits;
            if (mostSignificantFirst) {
                codes.push_back(static_cast<int>((held >> count) & ((1u << bits) - 1)));
            } else {
                codes.push_back(static_cast<int>(held & ((1u << bits) - 1)));
                held >>= bits;
            }
        }
    }
    return codes;
}

TEST(PeerG711, DecodingEveryCodeMatchesLibavcodec)
{
    std::vector<uint8_t> codes(256);
    for (int code = 0; code < 256; ++code) {
        codes[code] = static_cast<uint8_t>(code);
    }
    const std::vector<int16_t> alaw = peerDecode("pcm_alaw", codes, codes.size(), {});
    const std::vector<int16_t> ulaw = peerDecode("pcm_mulaw", codes, codes.size(), {});
    ASSERT_EQ(alaw.size(), 256u);
    ASSERT_EQ(ulaw.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(speech::alawExpand(static_cast<uint8_t>(code)), alaw[code]) << "A-law code " << code;
        EXPECT_EQ(speech::ulawExpand(static_cast<uint8_t>(code)), ulaw[code]) << "u-law code " << code;
    }
}

struct G726Case {
    uint16_t kind;
    int bitRate;
    int bits;
};

// spandsp's G.726 over 16-bit linear PCM, with codes one per byte or packed most significant bit first
// ("left") like ours.
class SpandspG726 {
public:
    SpandspG726(int bitRate, int packing) : state_(g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, packing))
    {
    }
    bool ok() const { return state_ != nullptr; }

    std::vector<uint8_t> encode(const std::vector<int16_t>& pcm)
    {
        std::vector<uint8_t> coded(pcm.size());
        coded.resize(static_cast<size_t>(
            g726_encode(state_.get(), coded.data(), pcm.data(), static_cast<int>(pcm.size()))));
        return coded;
    }
    std::vector<int16_t> decode(const std::vector<uint8_t>& coded)
    {
        std::vector<int16_t> pcm(coded.size() * 8);
        pcm.resize(static_cast<size_t>(
            g726_decode(state_.get(), pcm.data(), coded.data(), static_cast<int>(coded.size()))));
        return pcm;
    }

private:
    struct Free {
        void operator()(g726_state_t* state) const { g726_free(state); }
    };
    std::unique_ptr<g726_state_t, Free> state_;
};

// The 14-bit signal our encoder takes is the sample divided by 4 toward zero; spandsp takes its own 14 bits
// of a sample. Both see the same signal in the samples rounded toward zero to a multiple of 4.
std::vector<int16_t> onFourteenBits(const std::vector<int16_t>& pcm)
{
    std::vector<int16_t> out(pcm.size());
    std::transform(pcm.begin(), pcm.end(), out.begin(),
                   [](int16_t x) { return static_cast<int16_t>(x / 4 * 4); });
    return out;
}

// Speech, a sweep, noise and silence in whole frames of 160 samples, and noise at full scale, which drives
// the decoder beyond the 16-bit range.
std::vector<NamedSignal> g726Signals()
{
    std::vector<NamedSignal> signals = makeSignalSet(8000);
    signals.push_back({"full-scale noise", makeNoise(8000, 2.0, 32767, 11)});
    for (NamedSignal& signal : signals) {
        signal.samples.resize(signal.samples.size() / 160 * 160);
    }
    return signals;
}

double signalToNoiseDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded)
{
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < std::min(original.size(), decoded.size()); ++i) {
        const double error = static_cast<double>(decoded[i]) - original[i];
        signal += static_cast<double>(original[i]) * original[i];
        noise += error * error;
    }
    return 10 * std::log10(signal / noise);
}

class ItuG726 : public testing::TestWithParam<G726Case> {};

// spandsp follows ITU-T G.726 bit for bit. Our decoder returns four times the reconstructed signal and
// saturates where that leaves the 16-bit range, where spandsp wraps around: the outputs differ there only.
TEST_P(ItuG726, EncodingIsBitExactAndDecodingSampleExactAgainstSpandsp)
{
    const G726Case rate = GetParam();
    const SpeechCodecSettings settings{kSpeechG726, rate.kind, 8000, 160, 320};
    const size_t frameBytes = static_cast<size_t>(20 * rate.bits);
    for (const NamedSignal& signal : g726Signals()) {
        SCOPED_TRACE(signal.name);
        ASSERT_GE(signal.samples.size(), 8000u) << "no signal (speech needs espeak-ng and sox)";
        SpandspG726 reference(rate.bitRate, G726_PACKING_LEFT);
        ASSERT_TRUE(reference.ok());
        const std::vector<uint8_t> ours = encodeFrames(settings, signal.samples);
        const std::vector<uint8_t> theirs = reference.encode(onFourteenBits(signal.samples));
        ASSERT_EQ(ours.size(), signal.samples.size() / 160 * frameBytes);
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_EQ(firstDifference(ours, theirs, ours.size()), -1);

        SpandspG726 referenceDecoder(rate.bitRate, G726_PACKING_LEFT);
        const std::vector<int16_t> decoded = decodeFrames(settings, ours, frameBytes);
        const std::vector<int16_t> theirDecoding = referenceDecoder.decode(ours);
        ASSERT_EQ(theirDecoding.size(), decoded.size());
        size_t saturated = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            if (decoded[i] != theirDecoding[i]) {
                ++saturated;
                ASSERT_TRUE(decoded[i] == 32767 || decoded[i] == -32768) << "sample " << i;
                ASSERT_NE(decoded[i] < 0, theirDecoding[i] < 0) << "sample " << i;
            }
        }
        if (signal.name == "full-scale noise") {
            EXPECT_GT(saturated, 0u);
        } else {
            EXPECT_EQ(saturated, 0u);
        }
    }
}

TEST_P(ItuG726, CodesArePackedMostSignificantBitFirst)
{
    const G726Case rate = GetParam();
    const std::vector<int16_t> speech = makeSpeech(8000);
    ASSERT_GE(speech.size(), 8000u) << "speech needs espeak-ng and sox";
    SpandspG726 reference(rate.bitRate, G726_PACKING_NONE);
    ASSERT_TRUE(reference.ok());
    const std::vector<uint8_t> codes = reference.encode(onFourteenBits(speech));
    const std::vector<uint8_t> ours = encodeFrames({kSpeechG726, rate.kind, 8000, 160, 320}, speech);

    const std::vector<int> ourCodes = unpackCodes(ours, rate.bits, true);
    const std::vector<int> theirCodes(codes.begin(), codes.begin() + static_cast<long>(ourCodes.size()));
    EXPECT_EQ(firstDifference(ourCodes, theirCodes, ourCodes.size()), -1);
    EXPECT_NE(firstDifference(ourCodes, unpackCodes(ours, rate.bits, false), ourCodes.size()), -1);
}

INSTANTIATE_TEST_SUITE_P(Rates, ItuG726, testing::Values(G726Case{0, 32000, 4}, G726Case{2, 24000, 3}),
                         [](const auto& info) { return std::to_string(info.param.bitRate); });

class PeerG726 : public testing::TestWithParam<G726Case> {};

// libavcodec's "g726" packs codes like us but mixes the fast and slow scale factors as
// (YL + (YU - (YL >> 6)) x AL) >> 6, keeping the slow factor's fraction, where ITU-T G.726 takes
// (YL >> 6) + (|YU - (YL >> 6)| x AL) >> 6 with the sign of the difference. The two agree while both factors
// are equal, as throughout silence, where libavcodec is a peer bit for bit. Elsewhere its codes part from the
// standard's and it is a comparison only: its own round trip codes each signal as well as ours, to within
// half a decibel.
TEST_P(PeerG726, LibavcodecIsBitExactOnSilenceAndCodesAsWellElsewhere)
{
    const G726Case rate = GetParam();
    const SpeechCodecSettings settings{kSpeechG726, rate.kind, 8000, 160, 320};
    const size_t frameBytes = static_cast<size_t>(20 * rate.bits);
    const PeerCodecOptions options{8000, rate.bitRate, rate.bits, {}};
    for (const NamedSignal& signal : makeSignalSet(8000)) {
        SCOPED_TRACE(signal.name);
        ASSERT_GE(signal.samples.size(), 8000u) << "no signal (speech needs espeak-ng and sox)";
        const std::vector<uint8_t> ours = encodeFrames(settings, signal.samples);
        const std::vector<uint8_t> theirs = peerEncode("g726", signal.samples, options);
        ASSERT_GT(theirs.size(), ours.size() * 3 / 4);
        const std::vector<int16_t> decoded = decodeFrames(settings, ours, frameBytes);
        const std::vector<int16_t> theirDecoding = peerDecode("g726", theirs, frameBytes, options);
        if (signal.name == "silence") {
            EXPECT_EQ(firstDifference(ours, theirs, theirs.size()), -1);
            EXPECT_EQ(peerDecode("g726", ours, frameBytes, options), decoded);
        } else {
            EXPECT_NEAR(signalToNoiseDb(signal.samples, theirDecoding),
                        signalToNoiseDb(signal.samples, decoded), 0.5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PeerG726, testing::Values(G726Case{0, 32000, 4}, G726Case{2, 24000, 3}),
                         [](const auto& info) { return std::to_string(info.param.bitRate); });

struct G722Case {
    uint16_t kind;
    int bits;
};

SpeechCodecSettings g722Settings(uint16_t kind)
{
    SpeechCodecSettings settings{kSpeechG722, kind, 16000, 320, 640};
    settings.frameBytes = static_cast<uint16_t>(codedBytesPerFrame(settings));
    return settings;
}

// Signals within half of full scale: our transmit filter scales by 2^-13 where libavcodec's scales by
// 2^-14, so our codes for x are libavcodec's codes for 2x.
std::vector<NamedSignal> g722Signals()
{
    std::vector<NamedSignal> signals = makeSignalSet(16000);
    for (NamedSignal& signal : signals) {
        if (signal.name == "speech") {
            signal.samples = scaledToPeak(signal.samples, 16000);
        }
    }
    return signals;
}

std::vector<int16_t> doubled(const std::vector<int16_t>& pcm)
{
    std::vector<int16_t> out(pcm.size());
    std::transform(pcm.begin(), pcm.end(), out.begin(),
                   [](int16_t x) { return static_cast<int16_t>(2 * x); });
    return out;
}

class PeerG722 : public testing::TestWithParam<G722Case> {};

TEST_P(PeerG722, CodesAreLibavcodecsCodesOfTwiceTheSignalWithoutTheDroppedBits)
{
    const G722Case rate = GetParam();
    for (const NamedSignal& signal : g722Signals()) {
        SCOPED_TRACE(signal.name);
        ASSERT_GE(signal.samples.size(), 16000u) << "no signal (speech needs espeak-ng and sox)";
        const std::vector<uint8_t> ours = encodeFrames(g722Settings(rate.kind), signal.samples);
        ASSERT_EQ(ours.size(), signal.samples.size() / 320 * static_cast<size_t>(20 * rate.bits));

        const std::vector<uint8_t> theirs =
            peerEncode("g722", doubled(signal.samples), {16000, 64000, 8, {}});
        std::vector<int> expected(theirs.begin(), theirs.end());
        for (int& code : expected) {
            code >>= 8 - rate.bits;
        }
        const std::vector<int> ourCodes = unpackCodes(ours, rate.bits, false);
        const size_t common = std::min(ourCodes.size(), expected.size());
        ASSERT_GT(common, ourCodes.size() * 3 / 4);
        EXPECT_EQ(firstDifference(ourCodes, expected, common), -1);
    }
}

// Our receive filter scales by 2^-12 where libavcodec's scales by 2^-11 and both saturate: our samples are
// libavcodec's halved (floor) wherever libavcodec did not saturate; where it did, ours lie at or beyond
// half scale with the same sign.
TEST_P(PeerG722, DecodingIsLibavcodecsDecodingHalved)
{
    const G722Case rate = GetParam();
    const SpeechCodecSettings settings = g722Settings(rate.kind);
    std::vector<std::vector<uint8_t>> streams;
    for (const NamedSignal& signal : g722Signals()) {
        streams.push_back(encodeFrames(settings, signal.samples));
    }
    // Codes that drive the filter beyond full scale.
    std::vector<int> extremeCodes(8000);
    for (size_t i = 0; i < extremeCodes.size(); ++i) {
        extremeCodes[i] = (i % 2 ? 4 : 0) >> (8 - rate.bits);
    }
    std::vector<uint8_t> extreme;
    uint32_t held = 0;
    int count = 0;
    for (int code : extremeCodes) {
        held |= static_cast<uint32_t>(code) << count;
        for (count += rate.bits; count >= 8; count -= 8, held >>= 8) {
            extreme.push_back(static_cast<uint8_t>(held));
        }
    }
    streams.push_back(extreme);

    const size_t frameBytes = settings.frameBytes;
    const PeerCodecOptions options{16000, 0, 8, {{"bits_per_codeword", std::to_string(rate.bits)}}};
    size_t saturated = 0;
    for (const std::vector<uint8_t>& stream : streams) {
        const std::vector<int16_t> ours = decodeFrames(settings, stream, frameBytes);
        // libavcodec takes one code per byte, in its top bits.
        std::vector<uint8_t> aligned;
        for (int code : unpackCodes(stream, rate.bits, false)) {
            aligned.push_back(static_cast<uint8_t>(code << (8 - rate.bits)));
        }
        const std::vector<int16_t> theirs = peerDecode("g722", aligned, 160, options);
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            if (theirs[i] == 32767 || theirs[i] == -32768) {
                ++saturated;
                ASSERT_GE(theirs[i] > 0 ? ours[i] : -1 - ours[i], 16383) << "sample " << i;
            } else {
                ASSERT_EQ(ours[i], theirs[i] >> 1) << "sample " << i;
            }
        }
    }
    if (rate.bits == 8) {
        EXPECT_GT(saturated, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PeerG722, testing::Values(G722Case{0, 8}, G722Case{1, 7}, G722Case{2, 6}),
                         [](const auto& info) { return std::to_string(info.param.bits * 8) + "k"; });

} // namespace
